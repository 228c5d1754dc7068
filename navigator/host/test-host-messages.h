// Unit tests that look at what goes to the host: the messages recorded
// through the messages' seam, or the lines written to standard output.
#pragma once

#include "host/host-messages.h"
#include "web/page-script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host_message_recording {
inline std::vector<std::string> *lines;
inline page_script_runner run_script;

inline void record(const char *message)
{
    lines->push_back(message);
}

inline void pass_script(const char *script, GAsyncReadyCallback done, gpointer user_data)
{
    if (run_script)
        run_script(script, done, user_data);
}

inline const host_message_io io = { record };
} // namespace host_message_recording

// From now on the host messages (without prefix and newline) go to the end
// of lines and the page scripts to run_script, or nowhere without it.
// host_messages_set_io(nullptr) and page_script_set_runner(nullptr) restore
// the real ones.
inline void record_host_messages(std::vector<std::string> &lines,
                                 page_script_runner run_script = nullptr)
{
    host_message_recording::lines = &lines;
    host_message_recording::run_script = run_script;
    host_messages_set_io(&host_message_recording::io);
    page_script_set_runner(host_message_recording::pass_script);
}

// The lines f writes to standard output, without their newlines.
template <typename F> std::vector<std::string> stdout_lines_of(F f)
{
    testing::internal::CaptureStdout();
    f();
    std::string output = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}
