#include "host/host-line-reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// What the handler saw: each line's text, "<bad>" for a refused one.
struct seen_lines {
    std::vector<std::string> lines;
    std::vector<char *> places; // where each line lay in the reader's buffer
    int stop_after = -1;        // return false from this line on
};

bool record_line(char *line, void *data)
{
    auto *seen = static_cast<seen_lines *>(data);
    seen->lines.push_back(line ? line : "<bad>");
    seen->places.push_back(line);
    return seen->stop_after < 0 || static_cast<int>(seen->lines.size()) < seen->stop_after;
}

// Input in a memory file: reads return at once, whatever the size.
int input_file(const std::string &bytes)
{
    int fd = memfd_create("host-input", 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads everything up to the end of input.
seen_lines read_all(const std::string &bytes)
{
    seen_lines seen;
    host_line_reader reader = {};
    int fd = input_file(bytes);
    int reads = 0;
    while (host_reader_read(&reader, fd, record_line, &seen) == HOST_READ_MORE)
        EXPECT_LT(++reads, 100);
    EXPECT_EQ(reader.buffer, nullptr);
    close(fd);
    return seen;
}

struct pipe_ends {
    int in, out;
    pipe_ends()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
        in = fds[0];
        out = fds[1];
    }
    ~pipe_ends()
    {
        close(in);
        if (out >= 0)
            close(out);
    }
    void put(const std::string &bytes)
    {
        ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

bool all_zero(const char *bytes, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (bytes[i])
            return false;
    return true;
}

TEST(HostLineReader, LinesAcrossReadsWithTheirEndsStripped)
{
    pipe_ends input;
    host_line_reader reader = {};
    seen_lines seen;

    input.put("url http://a/b c\r\ntasta 103  \t\r\n\n   \nvolum 1");
    EXPECT_EQ(host_reader_read(&reader, input.in, record_line, &seen), HOST_READ_MORE);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{ "url http://a/b c", "tasta 103", "", "" }));

    // The unfinished line waits for its end; nothing to read is no error.
    EXPECT_EQ(host_reader_read(&reader, input.in, record_line, &seen), HOST_READ_MORE);
    input.put("0 1 2000\n inainte\n");
    EXPECT_EQ(host_reader_read(&reader, input.in, record_line, &seen), HOST_READ_MORE);
    EXPECT_EQ(seen.lines.size(), 6u);
    EXPECT_EQ(seen.lines[4], "volum 10 1 2000");
    EXPECT_EQ(seen.lines[5], " inainte");

    // End of input drops an unfinished line.
    input.put("iesire");
    EXPECT_EQ(host_reader_read(&reader, input.in, record_line, &seen), HOST_READ_MORE);
    close(input.out);
    input.out = -1;
    EXPECT_EQ(host_reader_read(&reader, input.in, record_line, &seen), HOST_READ_END);
    EXPECT_EQ(seen.lines.size(), 6u);
    EXPECT_EQ(reader.buffer, nullptr);
}

TEST(HostLineReader, BadLinesCostOnlyThemselves)
{
    std::string zero_byte("text a\0b\n", 9);
    seen_lines seen = read_all("text \xc4\x83\xc3\xae\n"          // valid UTF-8
                               "text \xff\xfe\n"                  // invalid
                               "text \xc4\n"                      // cut sequence
                               "text \xed\xa0\x80\n"              // surrogate
                               + zero_byte + "adresa?\n");
    EXPECT_EQ(seen.lines, (std::vector<std::string>{ "text \xc4\x83\xc3\xae", "<bad>", "<bad>",
                                                     "<bad>", "<bad>", "adresa?" }));
}

TEST(HostLineReader, LinesUpToTheLimit)
{
    std::string longest = "hbbtv-ev " + std::string(HOST_LINE_MAX - 9, 'A');
    std::string one_more = longest + "B";
    std::string huge(3 * HOST_LINE_MAX + 12345, 'C');
    seen_lines seen = read_all(longest + "\n" + one_more + "\n" + "arata\n" + huge + "\r\n"
                               + "ascunde\n" + longest + "\r\n");
    ASSERT_EQ(seen.lines.size(), 6u);
    EXPECT_TRUE(seen.lines[0] == longest); // (too long to print)
    EXPECT_EQ(seen.lines[1], "<bad>");
    EXPECT_EQ(seen.lines[2], "arata");
    EXPECT_EQ(seen.lines[3], "<bad>");
    EXPECT_EQ(seen.lines[4], "ascunde");
    EXPECT_TRUE(seen.lines[5] == longest); // the carriage return does not count

    // An overlong line that never ends is dropped at end of input, unanswered.
    seen = read_all("arata\n" + huge);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{ "arata" }));
}

TEST(HostLineReader, TheLongestStatePartFits)
{
    std::string part = "hbbtv-parte programe " + std::string(349529, 'A');
    ASSERT_EQ(part.size(), 349550u);
    seen_lines seen = read_all(part + "\n" + "arata\n");
    ASSERT_EQ(seen.lines.size(), 2u);
    EXPECT_TRUE(seen.lines[0] == part);
    EXPECT_EQ(seen.lines[1], "arata");
}

TEST(HostLineReader, StopDropsTheLinesAfter)
{
    pipe_ends input;
    host_line_reader reader = {};
    seen_lines seen;
    seen.stop_after = 2;
    input.put("arata\niesire\nurl x\nurl y\n");
    EXPECT_EQ(host_reader_read(&reader, input.in, record_line, &seen), HOST_READ_STOPPED);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{ "arata", "iesire" }));
    EXPECT_EQ(reader.buffer, nullptr);
}

TEST(HostLineReader, ReadErrors)
{
    host_line_reader reader = {};
    seen_lines seen;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    close(fds[0]);
    // A descriptor that cannot be read at all ends the run instead of waking
    // the loop for ever.
    EXPECT_EQ(host_reader_read(&reader, fds[0], record_line, &seen), HOST_READ_END);
    EXPECT_TRUE(seen.lines.empty());
}

// Command lines carry credentials: no byte of a handled line may stay in
// the reader's memory, and an unfinished line is kept in one place only.
TEST(HostLineReader, HandledLinesAreWiped)
{
    pipe_ends input;
    host_line_reader reader = {};
    struct check {
        host_line_reader *reader;
        std::vector<std::string> lines;
        bool earlier_wiped = true;
        char *previous = nullptr;
        size_t previous_length = 0;
    } state{ &reader };
    auto handler = [](char *line, void *data) {
        auto *state = static_cast<check *>(data);
        if (state->previous && !all_zero(state->previous, state->previous_length))
            state->earlier_wiped = false;
        state->lines.push_back(line);
        state->previous = line;
        state->previous_length = strlen(line);
        return true;
    };

    input.put("autentificare dXNlcg== cGFyb2xh\ntext64 c2VjcmV0\nvaloare64 cGFydA");
    ASSERT_EQ(host_reader_read(&reader, input.in, handler, &state), HOST_READ_MORE);
    ASSERT_EQ(state.lines.size(), 2u);
    EXPECT_TRUE(state.earlier_wiped);
    EXPECT_TRUE(all_zero(state.previous, state.previous_length));

    // Only the unfinished line is left, moved to the start; the rest of the
    // buffer holds zeros.
    const std::string unfinished = "valoare64 cGFydA";
    ASSERT_EQ(reader.used, unfinished.size());
    EXPECT_EQ(std::string(reader.buffer, reader.used), unfinished);
    EXPECT_TRUE(all_zero(reader.buffer + reader.used, HOST_LINE_MAX));

    input.put("==\r\n");
    ASSERT_EQ(host_reader_read(&reader, input.in, handler, &state), HOST_READ_MORE);
    EXPECT_EQ(state.lines.back(), "valoare64 cGFydA==");
    EXPECT_EQ(reader.used, 0u);
    EXPECT_TRUE(all_zero(reader.buffer, HOST_LINE_MAX));
    host_reader_release(&reader);
}

} // namespace
