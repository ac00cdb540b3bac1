#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace platform {

// A device path as bytes and as the QString the program carries it in. Valid
// UTF-8 reads as text; any other byte is kept as a lone surrogate U+DC80 to
// U+DCFF, so a name that is not UTF-8 opens as the very file it names (Qt's
// own file name decoding would turn those bytes into U+FFFD, for good).
QString PathName(const QByteArray& bytes);
QByteArray PathBytes(const QString& path);
// A path for a menu, a tooltip or a message: the bytes that are not text as
// \xHH, and at most maxLength characters, the middle cut out (0: all of it).
QString ShownPath(const QString& path, qsizetype maxLength = 0);

// A serial device present on the machine.
struct DetectedPort {
    // What to open and remember: its /dev/serial/by-id/ name when it has
    // one (the same adapter keeps it whatever else is plugged), else its node.
    QString device;
    QString node;  // kernel name, "ttyUSB0"
    QString label; // for a menu: "FTDI FT232R USB UART — ttyUSB0", never too long for one
    bool operator==(const DetectedPort&) const = default;
};

// Where devices are looked for: the machine's own trees, or a copy of their
// layout elsewhere.
struct PortTree {
    QString sys = "/sys";
    QString dev = "/dev";
    bool operator==(const PortTree&) const = default;
};

// The serial devices of a tree, read from its sysfs and its /dev: first the
// stable names of /dev/serial/by-id, then the ttyUSB and ttyACM nodes that
// have none, then the ttyS ports with a UART behind them (the kernel creates
// dozens without one). Virtual terminals are left out.
QList<DetectedPort> ScanPorts(const PortTree& tree);
// The same list with the machine's devices as udev enumerates them; false
// when libudev cannot enumerate.
bool ScanPortsUdev(QList<DetectedPort>& ports);

// The detected ports, kept up to date while devices come and go: through
// udev's monitor where udev runs, else by watching /dev and its by-id folder.
class PortDiscovery : public QObject {
    Q_OBJECT
public:
    explicit PortDiscovery(QObject* parent = nullptr);
    ~PortDiscovery() override;

    // Looks in another tree from now on; scans it at once, and says so.
    void setTree(const PortTree& tree);
    const PortTree& tree() const { return tree_; }
    const QList<DetectedPort>& ports() const { return ports_; }

signals:
    // A device came or went and the list was read again (it may be the
    // same: a device can come back under the name it had).
    void changed();

private:
    void watch();
    void scheduleScan();
    void scan();

    struct Watch;
    PortTree tree_;
    QList<DetectedPort> ports_;
    std::unique_ptr<Watch> watch_;
};

} // namespace platform
