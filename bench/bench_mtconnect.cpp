// The delay from a state published by a service to the line read by MTConnect
// agents on loopback: median, 99th percentile and worst over the events, each
// published once the one before has arrived at every agent.
//
//   bench_mtconnect [EVENTS] [AGENTS]    default: 1000 1
//
// Each agent is a plain blocking socket on a thread of its own, as an agent
// in another process would be, stamping each line as it reads it.

#include "floor/Mtconnect.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// One agent: when each `line` value arrived, by its number.
struct Agent {
    explicit Agent(int events) : arrived(events + 1) {}
    std::vector<std::atomic<int64_t>> arrived;
    std::atomic<bool> ready{false};
    int socket = -1;
    std::thread reader;
};

void readLines(Agent& agent, uint16_t port) {
    agent.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(agent.socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    // As the reference agent does on connecting.
    ::send(agent.socket, "* PING\n", 7, MSG_NOSIGNAL);
    std::string pending;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(agent.socket, buffer, sizeof buffer, 0)) > 0;) {
        const int64_t when = nanoseconds();
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;
             pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.starts_with("* PONG"))
                agent.ready = true;
            else if (const size_t key = line.find("|line|"); key != std::string::npos) {
                const long number = std::atol(line.c_str() + key + 6);
                if (number > 0 && size_t(number) < agent.arrived.size())
                    agent.arrived[size_t(number)] = when;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1;

    TAdaptateurMTConnect adapter;
    if (const QString error = adapter.Ecouter("0"); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const uint16_t port = adapter.Adresse().section(u':', -1).toUShort();
    std::vector<std::unique_ptr<Agent>> agents;
    for (int i = 0; i < count; ++i) {
        agents.push_back(std::make_unique<Agent>(events));
        Agent& agent = *agents.back();
        agent.reader = std::thread([&agent, port] { readLines(agent, port); });
    }
    const auto all = [&](auto done) {
        return std::all_of(agents.begin(), agents.end(), [&](auto& a) { return done(*a); });
    };
    while (!all([](Agent& a) { return a.ready.load(); }))
        QCoreApplication::processEvents();

    TEtatDirect etat;
    etat.machine = "mill";
    etat.etat = TEtatLigne::Envoi;
    etat.portOuvert = true;
    etat.sens = "send";
    etat.programme = "O1234";
    etat.commentaire = "FLANGE 2";
    std::vector<int64_t> delays;
    for (int i = 1; i <= events; ++i) {
        etat.blocs = i;
        etat.faits = i * 24;
        const int64_t published = nanoseconds();
        adapter.Publier(etat);
        while (!all([i](Agent& a) { return a.arrived[size_t(i)].load() != 0; }))
            QCoreApplication::processEvents();
        int64_t last = 0;
        for (auto& a : agents)
            last = std::max(last, a->arrived[size_t(i)].load());
        delays.push_back(last - published);
    }
    for (auto& a : agents) {
        ::shutdown(a->socket, SHUT_RDWR);
        a->reader.join();
        ::close(a->socket);
    }

    std::sort(delays.begin(), delays.end());
    const auto us = [](int64_t ns) { return ns / 1000.0; };
    std::printf("MTConnect adapter, %d events to %d agent(s) on loopback, Publier to line read:\n"
                "  median %.1f us, 99th percentile %.1f us, worst %.1f us\n",
                events, count, us(delays[delays.size() / 2]), us(delays[delays.size() * 99 / 100]),
                us(delays.back()));
    return 0;
}
