/*
 * Maps flow control to its settings name and back through one table, and sizes the output queue by
 * speed.
 */
#include "transfer/LineConfig.h"

#include <algorithm>

namespace {

struct NamedFlow {
    const char* name;
    platform::FlowControl flux;
};

const NamedFlow kFlows[] = {{"rtscts", platform::FlowControl::Hardware},
                            {"xonxoff", platform::FlowControl::Software},
                            {"none", platform::FlowControl::None}};

} // namespace

QString NomFlux(platform::FlowControl flux) {
    for (const NamedFlow& flow : kFlows)
        if (flow.flux == flux)
            return flow.name;
    // A value missing from the table is named as the first row, rtscts.
    return kFlows[0].name;
}

bool FluxDeNom(const QString& name, platform::FlowControl& flux) {
    for (const NamedFlow& flow : kFlows)
        if (name == flow.name) {
            flux = flow.flux;
            return true;
        }
    return false;
}

// 9600 baud gives 288 bytes; below 534 baud the floor of 16 applies.
int64_t TConfigLigne::FileSortie() const {
    // A character is ten bits on the line: start, eight, stop.
    return std::max<int64_t>(16, int64_t(Vitesse) * 3 / 100);
}
