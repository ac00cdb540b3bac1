#include "journal/RecordJson.h"

// Every field of the record; times in UTC.
TJsonLine JsonRecord(const TRecord& record) {
    TJsonLine line;
    line.text("machine", record.machine)
        .text("direction", record.direction)
        .text("file", record.file)
        .text("program", record.program);
    // A reception announces nothing.
    if (record.announced < 0)
        line.null("announced");
    else
        line.number("announced", record.announced);
    return line.number("done", record.done)
        .text("sha256", record.sha256)
        .time("start", record.start)
        .time("end", record.end)
        .text("result", record.result)
        .text("reason", record.reason)
        .text("port", record.port)
        .number("speed", record.speed)
        .text("format", record.format)
        .text("flow", record.flow)
        .text("user", record.user)
        .text("host", record.host);
}

TJsonLine JsonMachine(const QString& machine, const TMachineState* state, const TRecord* last) {
    TJsonLine object;
    object.text("machine", machine);
    if (state)
        object.text("state", state->state).time("since", state->since);
    else
        object.null("state").null("since");
    if (last)
        object.object("last", JsonRecord(*last));
    else
        object.null("last");
    return object;
}
