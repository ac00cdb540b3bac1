#include "transfer/LineConfig.h"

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
