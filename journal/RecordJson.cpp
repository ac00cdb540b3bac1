#include "journal/RecordJson.h"

// Every field of the record; times in UTC.
TJsonLine JsonRecord(const TRecord& record) {
    TJsonLine line;
    // A record read from the journal has its number there.
    if (record.id > 0)
        line.number("id", record.id);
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
        .text("host", record.host)
        .text("compared", record.compared)
        .text("compared_with", record.comparedWith)
        .text("checked", record.checked)
        .text("restart_from", record.restartFrom);
}

// Every key always there, null for what is not known: the floor's pages
// serve these objects as they are.
TJsonLine JsonMachine(const QString& machine, const TMachineState* state, const TRecord* last) {
    TJsonLine object;
    object.text("machine", machine);
    // A machine known by its transfers only has reported no state.
    if (state && !state->state.isEmpty())
        object.text("state", state->state).time("since", state->since);
    else
        object.null("state").null("since");
    const TMachineState none;
    const TMachineState& s = state ? *state : none;
    object.text("program", s.program).text("file", s.file).number("done", s.done);
    if (s.announced < 0)
        object.null("announced");
    else
        object.number("announced", s.announced);
    if (s.rate < 0)
        object.null("rate");
    else
        object.real("rate", s.rate);
    if (s.secondsLeft < 0)
        object.null("seconds_left");
    else
        object.number("seconds_left", s.secondsLeft);
    // A service not heard from: its state is "not responding" since it was
    // last heard, and this the state it last wrote.
    if (s.lastState.isEmpty())
        object.null("last_state");
    else
        object.text("last_state", s.lastState);
    if (s.lastTransfer.isEmpty())
        object.null("last_transfer");
    else
        object.text("last_transfer", s.lastTransfer);
    if (last)
        object.object("last", JsonRecord(*last));
    else
        object.null("last");
    return object;
}
