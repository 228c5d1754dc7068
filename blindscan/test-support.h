// Shared by the unit tests: a fresh scan context and the lines written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "lines.h"
#include "scan-context.h"

// Tests in one program share g_scan, so each field assigned here would otherwise carry over into
// the next test. A field added to g_scan needs its own line to be reset.
inline void resetScanContext()
{
    g_scan.settings = ScanSettings{};
    g_scan.mode = ModeState{};
    g_scan.run = RunState{};
    g_scan.stopRequested = false;
    g_scan.timedOut = false;
    g_scan.scanFailed = false;
    g_scan.scanFinished = false;
}

// Collects what emitLine writes while it lives.
class LineCapture {
public:
    LineCapture() : file_(tmpfile()) { lines_set_output(file_); }
    ~LineCapture()
    {
        // Detach before closing, or the line writer would keep a pointer to a closed stream.
        lines_set_output(nullptr);
        fclose(file_);
    }
    // A copy would close the same FILE a second time.
    LineCapture(const LineCapture &) = delete;
    LineCapture &operator=(const LineCapture &) = delete;

    std::string text() const
    {
        std::string all;
        rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, n);
        // Reading moved the position that writing shares; back at the end, later lines append, and
        // C requires a reposition between reads and writes.
        fseek(file_, 0, SEEK_END);
        return all;
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::string all = text();
        size_t start = 0;
        // Text after the last newline is left out: "a\nb\nc" gives "a" and "b".
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(all.substr(start, end - start));
        return result;
    }

    // Lines that begin with the given tag.
    std::vector<std::string> tagged(const std::string &tag) const
    {
        std::vector<std::string> result;
        for (const std::string &line : lines()) {
            // The added space makes the tag match as a whole word: "JURNAL" takes "JURNAL dlopen",
            // not "JURNALE x" or a bare "JURNAL".
            if (line.compare(0, tag.size() + 1, tag + " ") == 0)
                result.push_back(line);
        }
        return result;
    }

    // Lines that do not begin with the given tag.
    std::vector<std::string> without(const std::string &tag) const
    {
        std::vector<std::string> result;
        for (const std::string &line : lines()) {
            if (line.compare(0, tag.size() + 1, tag + " ") != 0)
                result.push_back(line);
        }
        return result;
    }

private:
    FILE *file_;
};
