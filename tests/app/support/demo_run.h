#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

// The demo as `make demo` runs it (tools/demo with the built program), started by a test in a
// process group of its own, so that its peers, its session bus and the program end with it
// when the test lets it go, also when the test failed midway.
class DemoRun {
public:
    DemoRun() = default;
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;
    ~DemoRun();

    // Starts it with this environment; false when it did not start.
    bool start(const QProcessEnvironment& environment);
    // The program the demo started, once it runs (its peers come first); nothing when the demo
    // ended or the time passed first.
    std::optional<qint64> waitForProgram(int ms);
    // The address of the session bus the demo runs the program on (one of its own), from the
    // program's environment; empty when it cannot be read.
    static QString sessionBusOf(qint64 program);
    // Whether it still runs.
    bool running() const { return demo.state() == QProcess::Running; }
    // What it said on standard error so far.
    QByteArray errors();
    // What it said on standard output so far.
    QByteArray said();

private:
    QProcess demo;
    QByteArray err;
    QByteArray out;
};
