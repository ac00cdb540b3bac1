/*
 * Finds the serial ports and keeps the list current. Two scans, one over a sysfs folder and one
 * through libudev, turn ttys into Tty records, and arrange makes the ports of them: stable links
 * first, then bare nodes. PortDiscovery prefers a udev monitor and otherwise watches folders;
 * either one starts a short timer, whose end scans again and emits changed. A notifier held in the
 * Watch tells scan to ask udev, so watch has to run before scan. Path names that are not UTF-8
 * travel as strings with lone surrogates, which PathName makes and PathBytes undoes.
 */
#include "platform/PortDiscovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMap>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>
#include <libudev.h>
#include <unistd.h>

namespace platform {

namespace {

// The byte a lone surrogate of a path name stands for, or -1.
int strayByte(QStringView path, qsizetype at) {
    const char16_t c = path[at].unicode();
    // A low surrogate after a high one is half of an ordinary character, not a byte. Standing
    // alone, U+DCE9 gives 0xE9.
    const bool lone = c >= 0xDC80 && c <= 0xDCFF && !(at > 0 && path[at - 1].isHighSurrogate());
    return lone ? c - 0xDC00 : -1;
}

// Past this a label would make the Port menu as wide as the screen.
constexpr qsizetype kMaxLabel = 60;

// What the arrangement needs to know of one tty, from sysfs or from udev.
struct Tty {
    QString name;  // "ttyUSB0"
    QString maker; // the USB device's manufacturer and product, if any
    QString product;
    int uartType = -1; // serial_core's port type; 0: no UART behind it
};

QString readAttribute(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

int uartType(const QString& text) {
    bool ok = false;
    const int type = text.toInt(&ok);
    return ok ? type : -1;
}

// "ttyUSB10" sorts after "ttyUSB2".
bool nodeBefore(const QString& a, const QString& b) {
    static const QRegularExpression split("^(\\D*)(\\d*)$");
    const auto ma = split.match(a), mb = split.match(b);
    if (ma.captured(1) != mb.captured(1))
        return ma.captured(1) < mb.captured(1);
    return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
}

QString joined(const QString& maker, const QString& product) {
    // Blank parts are dropped before joining, so a device with only a product name gets no leading
    // space, and one with neither gives an empty string, which arrange takes as "no maker known".
    return QStringList{maker, product}.filter(QRegularExpression("\\S")).join(' ');
}

// A stable name says who made the device when nothing else does:
// "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0".
QString labelFromStableName(const QString& name) {
    QString label = name;
    // The example above loses "usb-" in front and "-if00-port0" behind; the hyphen inside
    // "USB-Serial" stays, as both patterns are anchored to an end of the name.
    label.remove(QRegularExpression("^[a-z]+-"));
    label.remove(QRegularExpression("-if[0-9a-fA-F]+(-port\\d+)?$"));
    return label.replace('_', ' ');
}

// The links of dev/serial/by-id whose device is there, by the node they name.
// Read as bytes: a name that is not UTF-8 is listed like any other.
QMap<QString, QStringList> stableNames(const QString& dev) {
    QMap<QString, QStringList> byNode;
    std::error_code error;
    const std::filesystem::path folder = PathBytes(dev + "/serial/by-id").toStdString();
    // With an error code given, a missing folder yields an empty loop instead of an exception: no
    // adapter plugged in is an ordinary case.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code failed;
        const auto target = std::filesystem::read_symlink(entry.path(), failed);
        if (failed || !std::filesystem::exists(entry.path(), failed))
            continue; // not a link, or a link left behind by a device gone
        // The link's target is relative, such as "../../ttyUSB0", so its last part is the node.
        // Several links may name one node, hence a list for each.
        byNode[QString::fromStdString(target.filename().string())].append(
            PathName(QByteArray::fromStdString(entry.path().native())));
    }
    return byNode;
}

QList<DetectedPort> arrange(const QList<Tty>& ttys, const QString& dev) {
    QMap<QString, Tty> byName;
    for (const Tty& tty : ttys)
        byName.insert(tty.name, tty);
    const QMap<QString, QStringList> stable = stableNames(dev);

    QList<DetectedPort> ports;
    QList<std::pair<QString, QString>> links; // stable name, node
    for (auto it = stable.begin(); it != stable.end(); ++it)
        for (const QString& link : it.value())
            links.append({link, it.key()});
    // Directory order is arbitrary; sorting by link keeps the ports in the same order from one
    // scan to the next.
    std::sort(links.begin(), links.end());
    for (const auto& [link, node] : links) {
        // A node that the scan did not report gives an empty Tty here, and the label then comes
        // from the link's name.
        const Tty tty = byName.value(node);
        QString made = joined(tty.maker, tty.product);
        if (made.isEmpty())
            made = labelFromStableName(ShownPath(QFileInfo(link).fileName()));
        // The link is what gets opened, so a choice survives the node's number changing. The 3 is
        // the " — " between: for ttyUSB0 the maker's part may take 60 - 7 - 3 = 50 characters.
        ports.append({link, node, ShownPath(made, kMaxLabel - node.size() - 3) + " — " + node});
    }

    QList<Tty> plain;
    for (const Tty& tty : ttys) {
        if (stable.contains(tty.name) || !QFileInfo::exists(dev + '/' + tty.name))
            continue;
        // USB adapters count whatever their type says. An on-board ttyS needs a type above 0,
        // which leaves out both 0 and the -1 of an attribute that is missing or not a number.
        const bool adapter = tty.name.startsWith("ttyUSB") || tty.name.startsWith("ttyACM");
        if (adapter || (tty.name.startsWith("ttyS") && tty.uartType > 0))
            plain.append(tty);
    }
    // Adapters first, USB before ACM, then the on-board ports.
    const auto rank = [](const QString& name) {
        return name.startsWith("ttyUSB") ? 0 : name.startsWith("ttyACM") ? 1 : 2;
    };
    std::sort(plain.begin(), plain.end(), [&](const Tty& a, const Tty& b) {
        return rank(a.name) != rank(b.name) ? rank(a.name) < rank(b.name)
                                            : nodeBefore(a.name, b.name);
    });
    for (const Tty& tty : plain) {
        const QString made = joined(tty.maker, tty.product);
        ports.append(
            {dev + '/' + tty.name, tty.name, made.isEmpty() ? tty.name : made + " — " + tty.name});
    }
    return ports;
}

// The USB device a tty hangs from holds the maker's names; the tty's own
// device is an interface (or a port of one) below it.
void readMaker(const QString& deviceFolder, const QString& sys, Tty& tty) {
    // The device entry is a symbolic link; it is resolved first so that cdUp climbs the real
    // device tree and not the folder the link lies in.
    QDir folder(QFileInfo(deviceFolder).canonicalFilePath());
    // Looks at the starting folder and at most three above it, never outside sys. A ttyUSB0
    // typically starts in its port's folder, goes up to the interface and finds idVendor in the
    // one above that.
    for (int depth = 0; depth < 4 && folder.absolutePath().startsWith(sys); ++depth) {
        if (folder.exists("idVendor")) {
            tty.maker = readAttribute(folder.filePath("manufacturer"));
            tty.product = readAttribute(folder.filePath("product"));
            return;
        }
        if (!folder.cdUp())
            return;
    }
}

bool udevRuns() {
    return ::access("/run/udev/control", F_OK) == 0;
}

} // namespace

// Turns a path's bytes into a string without loss: valid UTF-8 is decoded and any other byte
// becomes a lone surrogate, which valid UTF-8 cannot produce, so PathBytes can tell the two apart.
QString PathName(const QByteArray& bytes) {
    QString name;
    for (qsizetype at = 0; at < bytes.size();) {
        const uchar lead = uchar(bytes[at]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const QByteArrayView piece =
            QByteArrayView(bytes).sliced(at).first(std::min(length, bytes.size() - at));
        // A sequence cut short by the end of the name fails on its size. For "a" followed by 0xE9,
        // the lead asks for three bytes, one is left, and U+DCE9 is added; reading resumes at the
        // very next byte.
        if (piece.size() == length && piece.isValidUtf8()) {
            name += QString::fromUtf8(piece);
            at += length;
        } else {
            name += QChar(0xDC00 + lead);
            ++at;
        }
    }
    return name;
}

QByteArray PathBytes(const QString& path) {
    QByteArray bytes;
    for (qsizetype at = 0; at < path.size(); ++at) {
        // A surrogate pair has to be encoded as one piece, since its halves have no UTF-8 of their
        // own; the loop then steps over the second half.
        const qsizetype length = path[at].isHighSurrogate() ? 2 : 1;
        if (const int byte = strayByte(path, at); byte >= 0)
            bytes += char(byte);
        else
            bytes += QStringView(path).sliced(at, std::min(length, path.size() - at)).toUtf8();
        at += length - 1;
    }
    return bytes;
}

QString ShownPath(const QString& path, qsizetype maxLength) {
    QString shown;
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t c = path[at].unicode();
        if (const int byte = strayByte(path, at); byte >= 0)
            shown += QString::asprintf("\\x%02X", byte);
        else if (c < 0x20 || c == 0x7F)
            shown += QString::asprintf("\\x%02X", c);
        else
            shown += path[at];
    }
    if (maxLength <= 0 || shown.size() <= maxLength)
        return shown;
    // The cut is made in the middle because both ends tell names apart. With 60, 29 characters
    // stay in front and 30 behind, and the ellipsis makes 60. Escapes are already written out by
    // now and count at their full length.
    const qsizetype head = (maxLength - 1) / 2, tail = maxLength - 1 - head;
    return shown.first(head) + QChar(0x2026) + shown.last(tail);
}

QList<DetectedPort> ScanPorts(const PortTree& tree) {
    QList<Tty> ttys;
    // readMaker compares resolved folders with this prefix, so it must be resolved as well; a tree
    // reached through a link would otherwise yield no makers.
    const QString sys = QFileInfo(tree.sys).canonicalFilePath();
    const QDir classTty(tree.sys + "/class/tty");
    for (const QString& name : classTty.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = classTty.filePath(name);
        // A tty without a device behind it is a virtual terminal.
        if (!QFileInfo::exists(folder + "/device"))
            continue;
        Tty tty{name, {}, {}, uartType(readAttribute(folder + "/type"))};
        readMaker(folder + "/device", sys, tty);
        ttys.append(tty);
    }
    return arrange(ttys, tree.dev);
}

// Gives false and leaves ports untouched when udev cannot be asked, so the caller can fall back on
// ScanPorts; true with an empty list means there are no ports.
bool ScanPortsUdev(QList<DetectedPort>& ports) {
    udev* context = udev_new();
    if (!context)
        return false;
    udev_enumerate* enumeration = udev_enumerate_new(context);
    const bool scanned = enumeration &&
                         udev_enumerate_add_match_subsystem(enumeration, "tty") >= 0 &&
                         udev_enumerate_scan_devices(enumeration) >= 0;
    QList<Tty> ttys;
    udev_list_entry* entry = scanned ? udev_enumerate_get_list_entry(enumeration) : nullptr;
    for (; entry; entry = udev_list_entry_get_next(entry)) {
        const char* path = udev_list_entry_get_name(entry);
        if (!QFileInfo::exists(QString::fromLocal8Bit(path) + "/device"))
            continue;
        // Null when the device went away after it was listed; the others are still reported.
        udev_device* device = udev_device_new_from_syspath(context, path);
        if (!device)
            continue;
        Tty tty{QString::fromLocal8Bit(udev_device_get_sysname(device)),
                {},
                {},
                uartType(QString::fromLocal8Bit(udev_device_get_sysattr_value(device, "type")))};
        // The parent belongs to the child device and must not be released here. Its strings are
        // copied before the child is released below, which ends both. A missing attribute is null
        // and becomes an empty string.
        if (udev_device* usb =
                udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
            tty.maker = QString::fromUtf8(udev_device_get_sysattr_value(usb, "manufacturer"));
            tty.product = QString::fromUtf8(udev_device_get_sysattr_value(usb, "product"));
        }
        ttys.append(tty);
        udev_device_unref(device);
    }
    if (enumeration)
        udev_enumerate_unref(enumeration);
    udev_unref(context);
    if (scanned)
        ports = arrange(ttys, "/dev");
    return scanned;
}

// Either udev's monitor or a watch on the folders where nodes and stable
// names appear: without udev nobody makes /dev/serial/by-id, but the kernel
// still makes the nodes.
struct PortDiscovery::Watch {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    QFileSystemWatcher folders;
    QTimer settle;

    ~Watch() {
        // The notifier listens on the monitor's descriptor, so it goes before the monitor that
        // closes it.
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

PortDiscovery::PortDiscovery(QObject* parent) : QObject(parent) {
    watch();
    scan();
}

PortDiscovery::~PortDiscovery() = default;

void PortDiscovery::setTree(const PortTree& tree) {
    tree_ = tree;
    watch();
    scan();
    emit changed();
}

void PortDiscovery::watch() {
    // Replaces the former watch whole: its monitor, its folders and a scan still due all go with
    // it.
    watch_ = std::make_unique<Watch>();
    // A burst of events (a node, then its links) is read once, when it has settled.
    watch_->settle.setSingleShot(true);
    watch_->settle.setInterval(150);
    connect(&watch_->settle, &QTimer::timeout, this, [this] {
        scan();
        emit changed();
    });

    // udev knows only the running system, so any other tree is watched by its folders. Without the
    // daemon the monitor would stay silent, as the "udev" source carries events the daemon passes
    // on.
    if (tree_ == PortTree{} && udevRuns()) {
        watch_->context = udev_new();
        if (watch_->context)
            watch_->monitor = udev_monitor_new_from_netlink(watch_->context, "udev");
        if (watch_->monitor &&
            udev_monitor_filter_add_match_subsystem_devtype(watch_->monitor, "tty", nullptr) >= 0 &&
            udev_monitor_enable_receiving(watch_->monitor) >= 0) {
            watch_->notifier = std::make_unique<QSocketNotifier>(
                udev_monitor_get_fd(watch_->monitor), QSocketNotifier::Read);
            connect(watch_->notifier.get(), &QSocketNotifier::activated, this, [this] {
                // The event has to be taken off the socket or the notifier would fire again
                // without end. Its content is not needed, as the scan reads all ports anew.
                if (udev_device* device = udev_monitor_receive_device(watch_->monitor))
                    udev_device_unref(device);
                scheduleScan();
            });
            return;
        }
    }
    connect(&watch_->folders, &QFileSystemWatcher::directoryChanged, this,
            &PortDiscovery::scheduleScan);
}

void PortDiscovery::scheduleScan() {
    // A running timer is not restarted, so a steady stream of events cannot put the scan off for
    // good: events at 0, 40 and 100 ms give one scan at 150 ms.
    if (!watch_->settle.isActive())
        watch_->settle.start();
}

void PortDiscovery::scan() {
    if (watch_->notifier) {
        QList<DetectedPort> ports;
        if (ScanPortsUdev(ports)) {
            ports_ = ports;
            return;
        }
    }
    // Folders are checked again after each scan because the watcher drops one that is deleted. A
    // new "serial" folder shows as a change in dev, and the scan that follows starts watching it.
    ports_ = ScanPorts(tree_);
    // The by-id folder comes with the first adapter and goes with the last.
    for (const QString& folder : {tree_.dev, tree_.dev + "/serial", tree_.dev + "/serial/by-id"})
        if (QFileInfo(folder).isDir() && !watch_->folders.directories().contains(folder))
            watch_->folders.addPath(folder);
}

} // namespace platform
