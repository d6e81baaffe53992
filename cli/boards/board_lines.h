#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// One board's stream when several boards run at once: what the board's session writes into
// Writer() goes through a pipe to a thread of its own, which puts `key: ` before each line and
// writes what it has read, whole lines in one piece, to `to`. The session's thread never waits
// for another board's output, and nothing is flushed per line on its side.
class BoardLines {
public:
    // Makes the pipe; its thread starts with Start(). `to` must outlive the object. Failed() is
    // true at once when no pipe could be made; Writer() is null then.
    BoardLines(std::FILE* to, std::string key);
    ~BoardLines();
    BoardLines(const BoardLines&) = delete;
    BoardLines& operator=(const BoardLines&) = delete;

    std::FILE* Writer() const { return writer_; }
    // Starts the thread that writes the lines out; what was written before waits in the pipe
    // (a writer blocks only on a full pipe), so that the boards' sessions may start first. One
    // thread may call it while the board's own thread calls Close().
    void Start();
    // Closes the writer and waits until every line has been written out (a last line without
    // its end gets one); starts the thread first if Start() was not called.
    void Close();
    // Whether the pipe could not be made or `to` refused a write.
    bool Failed() const { return failed_.load(); }

private:
    void Pump(int readEnd);

    std::FILE* to_;
    std::string prefix_;
    std::FILE* writer_ = nullptr;
    int readEnd_ = -1;
    std::once_flag started_;
    std::thread pump_;
    std::atomic<bool> failed_{false};
};
