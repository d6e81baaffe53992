#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

// One board's stream when several boards run at once: what the board's session writes into
// Writer() goes through a pipe to a thread of its own, which puts `key: ` before each line and
// writes what it has read, whole lines in one piece, to `to`. The session's thread never waits
// for another board's output, and nothing is flushed per line on its side.
class BoardLines {
public:
    // `to` must outlive the object. Failed() is true at once when no pipe could be made; Writer()
    // is null then.
    BoardLines(std::FILE* to, std::string key);
    ~BoardLines();
    BoardLines(const BoardLines&) = delete;
    BoardLines& operator=(const BoardLines&) = delete;

    std::FILE* Writer() const { return writer_; }
    // Closes the writer and waits until every line has been written out (a last line without
    // its end gets one).
    void Close();
    // Whether the pipe could not be made or `to` refused a write.
    bool Failed() const { return failed_.load(); }

private:
    void Pump(int readEnd);

    std::FILE* to_;
    std::string prefix_;
    std::FILE* writer_ = nullptr;
    std::thread pump_;
    std::atomic<bool> failed_{false};
};
