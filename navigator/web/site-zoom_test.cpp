#include "web/site-zoom.h"

#include "run-state.h"
#include "test-files.h"
#include "web/page-zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::map<std::string, int> table()
{
    std::map<std::string, int> entries;
    GHashTableIter iter;
    gpointer host, percent;
    g_hash_table_iter_init(&iter, site_zoom_state().zooms);
    while (g_hash_table_iter_next(&iter, &host, &percent))
        entries[static_cast<const char *>(host)] = GPOINTER_TO_INT(percent);
    return entries;
}

// The lines of a zoom file, in any order.
std::multiset<std::string> file_lines(const std::string &path)
{
    std::multiset<std::string> found;
    std::string text = file_bytes(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "last line without its newline";
        if (end == std::string::npos)
            break;
        found.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return found;
}

class SiteZooms : public testing::Test {
protected:
    temp_dir dir;

    void SetUp() override
    {
        options = {};
        run = {};
        site_zoom_reset();
    }
    void TearDown() override
    {
        site_zoom_reset();
        options.date = nullptr;
    }
    // Start-up with the profile folder of this test.
    void start(const std::string &file_text)
    {
        write_file(dir / "mariri.txt", file_text);
        options.date = const_cast<gchar *>(dir.path.c_str());
        set_up_site_zooms();
    }
    void step(int n)
    {
        testing::internal::CaptureStdout();
        step_zoom(n);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(SiteZooms, FileLinesThatCount)
{
    std::string text = "a.ro 150\n"
                       "b.ro 30\n"         // below 50
                       "c.ro 300\n"
                       "d.ro 301\n"        // above 300
                       " e.ro 120\n"       // empty host
                       "f.ro\n"            // no blank
                       "g.ro  +75x\n"      // leading blank and sign, then text
                       "h.ro -100\n"
                       "i.ro x\n"
                       "a.ro 175\n"        // a later line replaces an earlier one
                       "j.ro 99999999999\n"
                       "\n"
                       "K.ro 50";          // no newline at the end, case kept
    start(text);
    std::map<std::string, int> wanted = {
        { "a.ro", 175 },
        { "c.ro", 300 },
        { "g.ro", 75 },
        { "K.ro", 50 },
    };
    EXPECT_EQ(table(), wanted);
}

TEST_F(SiteZooms, OnlyTheFirst2000LinesAreRead)
{
    std::string text;
    for (int i = 0; i < 2500; i++)
        text += "h" + std::to_string(i) + " 120\n";
    start(text);
    auto entries = table();
    EXPECT_EQ(entries.size(), 2000u);
    EXPECT_EQ(entries.count("h1999"), 1u);
    EXPECT_EQ(entries.count("h2000"), 0u);

    // Line 2000 ends the reading even when it is not an entry.
    text = std::string();
    for (int i = 0; i < 1999; i++)
        text += "x\n";
    text += "fara-blanc\nurmator.ro 150\n";
    site_zoom_reset();
    start(text);
    EXPECT_TRUE(table().empty());
}

TEST_F(SiteZooms, NoFileNoProfileOrNoDisk)
{
    // Missing file: empty table, nothing written by reading.
    options.date = const_cast<gchar *>(dir.path.c_str());
    set_up_site_zooms();
    EXPECT_TRUE(table().empty());
    EXPECT_FALSE(exists(dir / "mariri.txt"));
    site_zoom_reset();

    for (int variant = 0; variant < 3; variant++) {
        options = {};
        if (variant != 0)
            options.date = const_cast<gchar *>(dir.path.c_str());
        options.efemer = variant == 1;
        options.hbbtv = variant == 2;
        set_up_site_zooms();
        EXPECT_EQ(site_zoom_state().file_path, nullptr) << variant;
        ASSERT_NE(site_zoom_state().zooms, nullptr) << variant;
        // Steps are still remembered for the run.
        apply_site_zoom_for("http://a.ro/");
        step(1);
        EXPECT_EQ(table()["a.ro"], 125) << variant;
        EXPECT_FALSE(exists(dir / "mariri.txt")) << variant;
        site_zoom_reset();
    }
}

TEST_F(SiteZooms, StepsStoreAndRewriteTheWholeTable)
{
    start("a.ro 150\nrau\nb.ro 30\nc.ro 200\n");
    // A run without steps leaves the file as it is.
    EXPECT_EQ(file_bytes(dir / "mariri.txt"), "a.ro 150\nrau\nb.ro 30\nc.ro 200\n");

    apply_site_zoom_for("http://d.ro/");
    step(1);
    EXPECT_EQ(file_lines(dir / "mariri.txt"),
              (std::multiset<std::string>{ "a.ro 150", "c.ro 200", "d.ro 125" }));
    EXPECT_FALSE(exists(dir / "mariri.txt.nou"));
    step(-1);
    EXPECT_EQ(table()["d.ro"], 200); // from 100 without a page, down is 200
    step(0);
    EXPECT_EQ(file_lines(dir / "mariri.txt"),
              (std::multiset<std::string>{ "a.ro 150", "c.ro 200" }));

    // Without a site the file is rewritten all the same.
    apply_site_zoom_for(nullptr);
    write_file(dir / "mariri.txt", "");
    step(1);
    EXPECT_EQ(file_lines(dir / "mariri.txt"),
              (std::multiset<std::string>{ "a.ro 150", "c.ro 200" }));

    // The table empty: an empty file.
    for (const char *address : { "http://a.ro/", "http://c.ro/" }) {
        apply_site_zoom_for(address);
        step(0);
    }
    EXPECT_TRUE(exists(dir / "mariri.txt"));
    EXPECT_EQ(file_bytes(dir / "mariri.txt"), "");
}

TEST_F(SiteZooms, AFailedWriteKeepsTheOldFile)
{
    start("a.ro 150\n");
    // The ".nou" file cannot be made: the old file stays, the table still
    // holds the new value for this run.
    ASSERT_EQ(mkdir((dir / "mariri.txt.nou").c_str(), 0755), 0);
    apply_site_zoom_for("http://b.ro/");
    step(1);
    EXPECT_EQ(file_bytes(dir / "mariri.txt"), "a.ro 150\n");
    EXPECT_EQ(table()["b.ro"], 125);

    // Nor through a link.
    ASSERT_EQ(rmdir((dir / "mariri.txt.nou").c_str()), 0);
    write_file(dir / "alt", "pastrat");
    ASSERT_EQ(symlink((dir / "alt").c_str(), (dir / "mariri.txt.nou").c_str()), 0);
    step(1);
    EXPECT_EQ(file_bytes(dir / "alt"), "pastrat");
    EXPECT_EQ(file_bytes(dir / "mariri.txt"), "a.ro 150\n");
}

TEST(SiteZoomKeys, HostLowerCasedOrNone)
{
    struct {
        const char *address, *key;
    } cases[] = {
        { "http://WWW.Exemplu.RO:8080/a?b#c", "www.exemplu.ro" },
        { "https://exemplu.ro", "exemplu.ro" },
        { "http://user:pw@exemplu.ro/", "exemplu.ro" },
        { "http://127.0.0.1:5000/", "127.0.0.1" },
        { "file:///tmp/a.html", nullptr },
        { "about:blank", nullptr },
        { "data:text/html,x", nullptr },
        { "nu este o adresa", nullptr },
        { "", nullptr },
        { nullptr, nullptr },
        // A decoded host with a blank or a control byte would add lines to
        // the zoom file.
        { "http://a%20b/", nullptr },
        { "zyn://a%0Ab%20150/", nullptr },
        { "zyn://a%09b/", nullptr },
        { "zyn://a%7Fb/", nullptr },
        // Only the host counts: the engine reports addresses as they are,
        // with bare "%" signs, bad escapes, NUL or Latin-1 bytes after it.
        { "http://h.ro/?q=50%", "h.ro" },
        { "http://H.ro/a%zzb", "h.ro" },
        { "http://h.ro/p?q=caf%E9", "h.ro" },
        { "http://h.ro/a%00b", "h.ro" },
        { "http://h.ro:8080/%", "h.ro" },
        { "http://h.ro?%", "h.ro" },
        { "http://h.ro#%zz", "h.ro" },
        { "https://user:pw@h.ro/#50%", "h.ro" },
        { "http://caf%C3%A9.ro/50%", "xn--caf-dma.ro" },
        // A host of its own with such an escape still has no key.
        { "http://a%zzb/", nullptr },
        { "http://h%/", nullptr },
        { "http://a%E9b/x%", nullptr },
        { "http://a%20b/?q=50%", nullptr },
        { "http:///a%zz", nullptr },
        { "data:text/html,50%", nullptr },
        { "about:blank#http://h.ro/%", nullptr },
    };
    for (const auto &c : cases) {
        gchar *key = site_zoom_key_of(c.address);
        if (c.key)
            EXPECT_STREQ(key, c.key) << c.address;
        else
            EXPECT_EQ(key, nullptr) << (c.address ? c.address : "(null)");
        g_free(key);
    }
}

TEST(DefaultZoom, AnyFactorWithinTheZoomRange)
{
    struct {
        double factor;
        int percent;
    } cases[] = {
        { 1.0, 100 },      { 1.234, 123 }, { 1.3, 130 },   { 0.2, 50 },
        { 9, 300 },        { NAN, 50 },    { -NAN, 50 },   { INFINITY, 300 },
        { -INFINITY, 50 }, { 1e300, 300 }, { -1e300, 50 },
    };
    for (const auto &c : cases) {
        options.marire = c.factor;
        EXPECT_EQ(default_zoom_percent(), c.percent) << c.factor;
    }
    options.marire = 1.0;
}

} // namespace
