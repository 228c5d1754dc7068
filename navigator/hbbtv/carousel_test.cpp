// The carousel scheme without the engine: addresses, content types, index
// searches, and attempts against trees built here.
#include "hbbtv/carousel-address.h"
#include "hbbtv/carousel-files.h"
#include "hbbtv/carousel-index.h"
#include "hbbtv/carousel-types.h"
#include "run-state.h"
#include "test-files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// A copy of what the parser found, which stays usable after the DvbAddress is cleared.
struct parsed {
    bool valid;
    guint32 onid, tsid, sid, tag;
    bool tsid_given;
    strings components;
};

// Parses uri and copies the result. For each valid address it also checks that the components
// joined with "/" give relative_path, so every caller tests that rule as well.
parsed parse(const std::string &uri)
{
    DvbAddress address;
    parsed result = {};
    result.valid = parse_dvb_address(uri.c_str(), &address);
    // A refused address is returned with all other fields zero and is not cleared, since refusal
    // leaves nothing to free.
    if (!result.valid)
        return result;
    result.onid = address.onid;
    result.tsid = address.tsid;
    result.sid = address.sid;
    result.tag = address.component_tag;
    result.tsid_given = address.tsid_given;
    for (int i = 0; i < address.component_count; i++)
        result.components.push_back(address.components[i]);
    std::string joined;
    for (size_t i = 0; i < result.components.size(); i++)
        joined += (i ? "/" : "") + result.components[i];
    // With no components both sides are empty, so relative_path has to be an empty string here and
    // not null.
    EXPECT_EQ(joined, address.relative_path) << uri;
    clear_dvb_address(&address);
    return result;
}

// Accepted addresses: identifiers are hexadecimal in either letter case, the tsid may be left
// empty, and query, fragment and a "$" suffix do not reach the path. Escapes are decoded within
// each component.
TEST(DvbAddress, IdentifiersAndPaths)
{
    struct {
        const char *uri;
        guint32 onid, tsid, sid, tag;
        bool tsid_given;
        strings components;
    } cases[] = {
        { "dvb://1.3f2.10.a/index.html", 1, 0x3f2, 0x10, 0xa, true, { "index.html" } },
        { "DVB://A.B.C.D/x", 0xa, 0xb, 0xc, 0xd, true, { "x" } },
        { "dvb://ffffffff.0.00000001.7", 0xffffffff, 0, 1, 7, true, {} },
        { "dvb://1..3.4/x", 1, 0, 3, 4, false, { "x" } },
        { "dvb://1.2.3.4", 1, 2, 3, 4, true, {} },
        { "dvb://1.2.3.4/", 1, 2, 3, 4, true, {} },
        { "dvb://1.2.3.4?q#f", 1, 2, 3, 4, true, {} },
        { "dvb://1.2.3.4/a/", 1, 2, 3, 4, true, { "a" } },
        { "dvb://1.2.3.4$99/a", 1, 2, 3, 4, true, { "a" } },
        { "dvb://1.2.3.4$/a", 1, 2, 3, 4, true, { "a" } },
        { "dvb://1.2.3.4/a/b.js?x=1/../..#y", 1, 2, 3, 4, true, { "a", "b.js" } },
        { "dvb://1.2.3.4/a%20b/%41%c8%9b", 1, 2, 3, 4, true, { "a b", "A\xc8\x9b" } },
        // Not UTF-8: accepted as bytes.
        { "dvb://1.2.3.4/%ff%fe", 1, 2, 3, 4, true, { "\xff\xfe" } },
        { "dvb://1.2.3.4/...", 1, 2, 3, 4, true, { "..." } },
    };
    // Each message names the address, as all cases share the same lines.
    for (const auto &c : cases) {
        parsed got = parse(c.uri);
        ASSERT_TRUE(got.valid) << c.uri;
        EXPECT_EQ(got.onid, c.onid) << c.uri;
        EXPECT_EQ(got.tsid, c.tsid) << c.uri;
        EXPECT_EQ(got.sid, c.sid) << c.uri;
        EXPECT_EQ(got.tag, c.tag) << c.uri;
        EXPECT_EQ(got.tsid_given, c.tsid_given) << c.uri;
        EXPECT_EQ(got.components, c.components) << c.uri;
    }

    // The limit counts components: DVB_MAX_COMPONENTS of them pass, one slash at the end adds
    // none, and one more component is refused.
    std::string deep = "dvb://1.2.3.4";
    for (int i = 0; i < DVB_MAX_COMPONENTS; i++)
        deep += "/d";
    EXPECT_TRUE(parse(deep).valid);
    EXPECT_TRUE(parse(deep + "/").valid);
    EXPECT_FALSE(parse(deep + "/d").valid);

    // One component may have 255 bytes; the added "n" makes 256.
    std::string long_name(255, 'n');
    EXPECT_TRUE(parse("dvb://1.2.3.4/" + long_name).valid);
    EXPECT_FALSE(parse("dvb://1.2.3.4/" + long_name + "n").valid);
    // The path counts as written, escapes included: 8 pieces of 80 escaped
    // letters and their slashes make 1928 bytes.
    std::string escaped;
    // One round adds a slash and 80 escapes of three bytes, 241 bytes in all, and eight rounds
    // make 1928. Decoded, each piece is only 80 letters long, so the limit for one component is
    // not what decides here.
    for (int i = 0; i < 8; i++) {
        escaped += "/";
        for (int j = 0; j < 80; j++)
            escaped += "%41";
    }
    ASSERT_EQ(escaped.size(), 1928u);
    // 1928 bytes, a slash and 119 letters make 2048, which is accepted; with 120 letters the path
    // has 2049 bytes and is refused.
    EXPECT_TRUE(parse("dvb://1.2.3.4" + escaped + "/" + std::string(119, 'x')).valid);
    EXPECT_FALSE(parse("dvb://1.2.3.4" + escaped + "/" + std::string(120, 'x')).valid);
}

// Each address has one defect, so that a check that stops working shows up under its own address.
// Dots, slashes, backslashes and control characters are also given as escapes, because they must
// be refused after decoding too.
TEST(DvbAddress, RefusedAddresses)
{
    const char *refused[] = {
        "http://1.2.3.4/a",
        "dvb:/1.2.3.4/a",
        "dvb:1.2.3.4",
        nullptr,
        // identifiers
        "dvb://1.2.3/a",
        "dvb://1.2.3.4.5/a",
        "dvb://.2.3.4/a",
        "dvb://1.2..4/a",
        "dvb://1.2.3./a",
        "dvb://123456789.2.3.4/a",
        "dvb://1.2.3.g/a",
        "dvb://1.2.3.-4/a",
        "dvb://1.2.3.4:80/a",
        "dvb://$1.2.3.4/a",
        "dvb:///a",
        // pieces
        "dvb://1.2.3.4//a",
        "dvb://1.2.3.4/a//b",
        "dvb://1.2.3.4/a//",
        "dvb://1.2.3.4/./a",
        "dvb://1.2.3.4/a/..",
        "dvb://1.2.3.4/%2e%2e/x",
        "dvb://1.2.3.4/%2E",
        "dvb://1.2.3.4/a%2fb",
        "dvb://1.2.3.4/a%2Fb",
        "dvb://1.2.3.4/a%5cb",
        "dvb://1.2.3.4/a\\b",
        "dvb://1.2.3.4/a%00b",
        "dvb://1.2.3.4/a%",
        "dvb://1.2.3.4/a%4",
        "dvb://1.2.3.4/a%4g",
        "dvb://1.2.3.4/a%0ab",
        "dvb://1.2.3.4/a%1fb",
        "dvb://1.2.3.4/a%7fb",
        "dvb://1.2.3.4/a%c2%85b",
        "dvb://1.2.3.4/a%c2%9f",
    };
    // The null entry stands for a request without an address; the message replaces it, since a
    // null char pointer must not be streamed.
    for (const char *uri : refused) {
        DvbAddress address;
        EXPECT_FALSE(parse_dvb_address(uri, &address)) << (uri ? uri : "(none)");
        // address is left uninitialised above, so these two checks prove that the parser sets the
        // fields even when it refuses.
        EXPECT_EQ(address.component_count, 0);
        EXPECT_EQ(address.relative_path, nullptr);
    }
    // U+00A0 is no control character.
    EXPECT_TRUE(parse("dvb://1.2.3.4/a%c2%a0b").valid);
}

// Covers each extension of the table, some in upper case, and the ways to have no known one: an
// unknown extension, no dot, a dot only in a directory name, nothing after the dot and an empty
// path.
TEST(CarouselTypes, ByExtension)
{
    struct {
        const char *path;
        const char *type;
    } cases[] = {
        { "index.html", "text/html" },
        { "a/INDEX.HTM", "text/html" },
        { "app.xhtml", "application/vnd.hbbtv.xhtml+xml" },
        { "app.CEHTML", "application/vnd.hbbtv.xhtml+xml" },
        { "lib/x.min.js", "application/javascript" },
        { "s.css", "text/css" },
        { "d.json", "application/json" },
        { "ait.xml", "application/xml" },
        { "i.png", "image/png" },
        { "i.jpg", "image/jpeg" },
        { "i.JPEG", "image/jpeg" },
        { "i.gif", "image/gif" },
        { "i.svg", "image/svg+xml" },
        { "i.bmp", "image/bmp" },
        { "favicon.ico", "image/x-icon" },
        { "i.webp", "image/webp" },
        { "t.txt", "text/plain" },
        { "f.ttf", "font/ttf" },
        { "f.otf", "font/otf" },
        { "f.woff", "font/woff" },
        { "f.woff2", "font/woff2" },
        { "s.mp3", "audio/mpeg" },
        { "s.aac", "audio/aac" },
        { "v.mp4", "video/mp4" },
        { "v.mkv", "application/octet-stream" },
        { "README", "application/octet-stream" },
        { "dir.html/file", "application/octet-stream" },
        { "trailing.", "application/octet-stream" },
        { "", "application/octet-stream" },
    };
    for (const auto &c : cases)
        EXPECT_STREQ(carousel_type_for_extension(c.path), c.type) << c.path;
}

// Covers both signs of XHTML, the XML declaration and the namespace, each with near misses: a
// doubled byte order mark, a declaration cut short, and one that does not come first.
TEST(CarouselTypes, XhtmlRecognised)
{
    // The name has 28 characters, so after 4068 blanks it ends exactly at byte 4096. With one more
    // blank its last letter lies beyond the bytes looked at, and the name is no longer found.
    std::string name = "http://www.w3.org/1999/xhtml";
    std::string ns = "<html xmlns=\"" + name + "\">";
    struct {
        std::string start;
        bool xhtml;
    } cases[] = {
        { "<?xml version=\"1.0\"?><html>", true },
        { "\xef\xbb\xbf \t\r\n<?xml", true },
        { "\xef\xbb\xbf\xef\xbb\xbf<?xml", false },
        { " <?xm", false },
        { "<!doctype html><?xml", false },
        { ns, true },
        { std::string(4096 - name.size(), ' ') + name, true },
        { std::string(4097 - name.size(), ' ') + name, false }, // past the first 4096 bytes
        { std::string("<p>\0", 4) + ns, false }, // the search ends at a zero byte
        { "<!doctype html><html>", false },
        { "", false },
    };
    // Data and size are passed separately, so the zero byte inside one of the cases does not
    // shorten it.
    for (const auto &c : cases)
        EXPECT_EQ(looks_like_xhtml(c.start.data(), c.start.size()), c.xhtml)
            << c.start.substr(0, 60);
}

// Takes ownership of text and frees it. Null becomes "(none)", so the tables can expect a missing
// result like any other string.
std::string take(gchar *text)
{
    std::string copy = text ? text : "(none)";
    g_free(text);
    return copy;
}

TEST(CarouselIndex, PathsInJsonForm)
{
    struct {
        const char *path;
        const char *json;
    } cases[] = {
        { "a/b c.png", "a/b c.png" },
        { "q\"u\\o", "q\\\"u\\\\o" },
        { "\b\t\n\f\r\x01\x7f", "\\b\\t\\n\\f\\r\\u0001\\u007f" },
        { "\xc8\x9b\xe2\x82\xac", "\\u021b\\u20ac" },
        { "\xc2\x80", "\\u0080" },
        { "\xf0\x9f\x93\xba", "\\ud83d\\udcfa" },
        { "\xff", "(none)" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(carousel_json_path(c.path)), c.json) << c.path;
}

// One index holds a good entry next to entries that each break one rule, so a search that strays
// beyond its own entry would find a type where none is expected.
TEST(CarouselIndex, TypesAndCompletion)
{
    // The last list entry has "]" in its name, which ends the list too early for a search that
    // takes the first bracket. The object after the list looks like an entry but lies outside it.
    const char *index =
        "{\"complet\": false, \"fisiere\": ["
        "{\"cale\": \"a/b.png\", \"marime\": 10, \"tip\": \"image/webp\"}, "
        "{\"cale\": \"mare.png\", \"tip\": \"Image/PNG\"}, "
        "{\"cale\": \"fara.js\", \"marime\": 3}, {\"tip\": \"text/css\"}, "
        "{\"cale\": \"\\u021b.bin\", \"tip\": \"application/vnd.zyn.test+json\"}, "
        "{\"cale\": \"lung\", \"tip\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/x\"}, "
        "{\"cale\": \"punct\", \"tip\": \".text/plain\"}, "
        "{\"cale\": \"fara-sub\", \"tip\": \"text/\"}, "
        "{\"cale\": \"cu]paranteza\", \"tip\": \"text/plain\"}"
        "], \"dupa\": {\"cale\": \"afara\", \"tip\": \"text/plain\"}}";
    // "b.png" has no entry of its own and must not be found as the end of "a/b.png".
    struct {
        const char *path;
        const char *type;
    } cases[] = {
        { "a/b.png", "image/webp" },
        { "mare.png", "(none)" },      // upper case: the extension decides
        { "fara.js", "(none)" },       // no tip before the object's end
        { "\xc8\x9b.bin", "application/vnd.zyn.test+json" },
        { "lung", "(none)" },          // type of 42 characters
        { "punct", "(none)" },
        { "fara-sub", "(none)" },
        { "cu]paranteza", "text/plain" },
        { "afara", "(none)" },         // outside the list
        { "b.png", "(none)" },
        { "\xff", "(none)" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(carousel_index_type(index, c.path)), c.type) << c.path;
    // The entry itself is well formed here, but without the "fisiere" list in front of it there is
    // nothing to search.
    EXPECT_EQ(take(carousel_index_type("{\"cale\": \"a\", \"tip\": \"text/plain\"}", "a")),
              "(none)");

    EXPECT_FALSE(carousel_index_complete(index));
    EXPECT_TRUE(carousel_index_complete("{\"complet\": true}"));
    // The mark is matched as text, so the missing blank after the colon is enough to hide it.
    EXPECT_FALSE(carousel_index_complete("{\"complet\":true}"));
}

// A carousel tree below a fresh root, which the attempts use through the
// option "dvb-dosar".
class CarouselTree : public testing::Test {
protected:
    // tree has to be declared before root: members are initialised in this order, and root copies
    // the path of tree.
    temp_dir tree;
    const std::string root = tree.path;

    void SetUp() override
    {
        // The options are global, so each test starts from empty ones and TearDown empties them
        // again. The path is duplicated because it is released with g_free.
        options = {};
        options.dvb_dosar = g_strdup(root.c_str());
    }
    void TearDown() override
    {
        g_free(options.dvb_dosar);
        options = {};
        // A test may have taken the root's rights away; tree's removal needs them.
        chmod(root.c_str(), 0700);
    }

    std::string at(const std::string &relative) { return root + "/" + relative; }
    void dir(const std::string &relative)
    {
        // Creates missing parents as well, so one call can make a carousel directory and its
        // subdirectory.
        ASSERT_EQ(g_mkdir_with_parents(at(relative).c_str(), 0755), 0);
    }
    void file(const std::string &relative, const std::string &content)
    {
        // The size is given, so content may hold zero bytes. An existing file is replaced by a new
        // one, not rewritten in place, so its inode changes with each call.
        ASSERT_TRUE(g_file_set_contents(at(relative).c_str(), content.data(),
                                        static_cast<gssize>(content.size()), nullptr));
    }

    // After "not yet" only attempt is meaningful; status stays 0 and the strings stay empty.
    struct result {
        carousel_attempt attempt;
        int status;
        std::string type, body;
    };
    // Makes one attempt, without timer or engine. The default deadline never passes, so "not yet"
    // depends on the tree alone; a test gives its own deadline to end the waiting, or its own io
    // to make reads fail.
    result ask(const std::string &uri, gint64 deadline = G_MAXINT64,
               const CarouselIo &io = carousel_system_io)
    {
        DvbAddress address;
        EXPECT_TRUE(parse_dvb_address(uri.c_str(), &address)) << uri;
        CarouselAnswer answer;
        result got = {};
        got.attempt = find_carousel_answer(&address, deadline, io, &answer);
        // Only an answered attempt has filled answer in; otherwise its fields are uninitialised
        // and must be neither read nor cleared.
        if (got.attempt == CAROUSEL_ANSWERED) {
            got.status = answer.status;
            got.type = answer.content_type;
            gsize size;
            const char *data = static_cast<const char *>(g_bytes_get_data(answer.body, &size));
            // The data pointer of an empty GBytes may be null, which std::string must not be
            // given.
            got.body.assign(data ? data : "", size);
            clear_carousel_answer(&answer);
        }
        clear_dvb_address(&address);
        return got;
    }
    void expect_answer(const std::string &uri, int status, const std::string &type,
                       const std::string &body = "")
    {
        result got = ask(uri);
        EXPECT_EQ(got.attempt, CAROUSEL_ANSWERED) << uri;
        EXPECT_EQ(got.status, status) << uri;
        EXPECT_EQ(got.type, type) << uri;
        EXPECT_EQ(got.body, body) << uri;
    }
    void expect_not_found(const std::string &uri)
    {
        // A 404 has an empty body and the plain text type of a listing, whatever the path's
        // extension says.
        expect_answer(uri, 404, CAROUSEL_LISTING_TYPE);
    }
};

// Files with no index beside them, so the types come from extension and content alone, and a
// missing file is 404 at once.
TEST_F(CarouselTree, FilesListingsAndTypes)
{
    dir("1.2.3.4/a/C");
    dir("1.2.3.4/gol");
    file("1.2.3.4/index.html", "<html>salut</html>");
    file("1.2.3.4/a/b", "b");
    file("1.2.3.4/a/a", "a");
    file("1.2.3.4/x.html", "\xef\xbb\xbf\n <?xml version=\"1.0\"?><html/>");
    file("1.2.3.4/y.HTM", "<html xmlns=\"http://www.w3.org/1999/xhtml\"></html>");
    // Starts like XML but is named ".js": the look at the first bytes applies to HTML names only,
    // so the type stays JavaScript.
    file("1.2.3.4/z.js", "<?xml?>");
    dir("1.2.3.4/a b");
    file("1.2.3.4/a b/\xc8\x9b.css", "p{}");
    file("1.2.3.4/gol.txt", "");

    expect_answer("dvb://1.2.3.4/index.html", 200, "text/html", "<html>salut</html>");
    expect_answer("dvb://1.2.3.4/x.html", 200, CAROUSEL_XHTML_TYPE,
                  "\xef\xbb\xbf\n <?xml version=\"1.0\"?><html/>");
    expect_answer("dvb://1.2.3.4/y.HTM", 200, CAROUSEL_XHTML_TYPE,
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"></html>");
    expect_answer("dvb://1.2.3.4/z.js", 200, "application/javascript", "<?xml?>");
    expect_answer("dvb://1.2.3.4/a%20b/%c8%9b.css", 200, "text/css", "p{}");
    // An empty file is still a file: 200 with an empty body, not 404.
    expect_answer("dvb://1.2.3.4/gol.txt", 200, "text/plain", "");
    // Listings: bytewise order, no "." or "..".
    expect_answer("dvb://1.2.3.4/a", 200, CAROUSEL_LISTING_TYPE, "C,a,b");
    // The slash at the end changes nothing. "C" comes first because the byte 0x43 is smaller than
    // 0x61 for "a"; an order that ignores case would put it last.
    expect_answer("dvb://1.2.3.4/a/", 200, CAROUSEL_LISTING_TYPE, "C,a,b");
    // An empty directory gives an empty listing, again with 200.
    expect_answer("dvb://1.2.3.4/gol", 200, CAROUSEL_LISTING_TYPE, "");
    // The address without a path lists the carousel directory itself. A name comes before longer
    // names that begin with it, so "a" precedes "a b" and "gol" precedes "gol.txt".
    expect_answer("dvb://1.2.3.4", 200, CAROUSEL_LISTING_TYPE,
                  "a,a b,gol,gol.txt,index.html,x.html,y.HTM,z.js");
    // A file is no directory.
    expect_not_found("dvb://1.2.3.4/index.html/x");
    expect_not_found("dvb://1.2.3.4/lipsa.html");
    expect_not_found("dvb://1.2.3.5/index.html");
}

// With the tsid left out, a carousel is found by comparing the directory names below the root with
// the other three identifiers. Exactly one may fit.
TEST_F(CarouselTree, CarouselFoundWithoutTsid)
{
    // The only entry that fits 1..3.4. Each of the next ones differs from it in one respect: a
    // file with a fifth part, another last identifier, a directory with a fifth part, and an
    // upper-case digit.
    dir("1.2a.3.4");
    file("1.2a.3.4/f.txt", "doi-a");
    file("1.2b.3.4.json", "{}"); // a file whose name has five parts
    dir("1.2c.3.5");
    dir("1.2c.3.4.x");
    dir("1.2C.3.4");             // upper case is not the producer's
    expect_answer("dvb://1..3.4/f.txt", 200, "text/plain", "doi-a");
    expect_not_found("dvb://1..3.6/f.txt");

    // Leading zeros name the same identifiers: two carousels fit.
    dir("001.0.3.4");
    // Read as numbers, 001 equals 1, so this directory fits as well as 1.2a.3.4. With two
    // candidates the answer is 404; none of them is picked.
    file("001.0.3.4/f.txt", "zero");
    expect_not_found("dvb://1..3.4/f.txt");
    expect_not_found("dvb://1.0.3.4/f.txt"); // with a tsid the name is exact
}

// Each kind of entry that must not be opened is placed where a request could meet it: as a
// directory on the way, as the file itself, as the carousel directory and as the index.
TEST_F(CarouselTree, SymbolicLinksAndSpecialFilesAreNeverFollowedOrOpened)
{
    dir("1.2.3.4/d");
    file("1.2.3.4/d/f.txt", "f");
    file("afara.txt", "secret");
    // This link stays inside the carousel and is refused all the same: the rule is about links,
    // not about where they lead.
    ASSERT_EQ(symlink("d", at("1.2.3.4/legatura").c_str()), 0);
    ASSERT_EQ(symlink("../afara.txt", at("1.2.3.4/d/l.txt").c_str()), 0);
    // A link in the place of a whole carousel directory; its target is a valid carousel of this
    // tree.
    ASSERT_EQ(symlink("1.2.3.4", at("5.6.7.8").c_str()), 0);
    ASSERT_EQ(mkfifo(at("1.2.3.4/fifo").c_str(), 0644), 0);
    // Making a device node needs privileges on Linux. Without them this assertion ends the test
    // here.
    ASSERT_EQ(mknod(at("1.2.3.4/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mkfifo(at("9.9.9.9.json").c_str(), 0644), 0); // an index that is a FIFO

    expect_not_found("dvb://1.2.3.4/legatura/f.txt");
    expect_not_found("dvb://1.2.3.4/d/l.txt");
    expect_not_found("dvb://5.6.7.8/d/f.txt");
    // A FIFO opened for reading would block until a writer comes; an index
    // that is one is no index (so nothing is waited for).
    expect_not_found("dvb://1.2.3.4/fifo");
    expect_not_found("dvb://1.2.3.4/null");
    expect_not_found("dvb://9.9.9.9/x");
    // The listing still shows the link l.txt, as it reports names and opens none of the entries.
    expect_answer("dvb://1.2.3.4/d", 200, CAROUSEL_LISTING_TYPE, "f.txt,l.txt");

    // The root itself may be a link.
    std::string link_root = root + "-legatura";
    // The link lies beside the temporary directory and not in it, so it has to be removed by hand
    // at the end.
    ASSERT_EQ(symlink(root.c_str(), link_root.c_str()), 0);
    // The fixture's string is freed before it is replaced; TearDown frees the new one.
    g_free(options.dvb_dosar);
    options.dvb_dosar = g_strdup(link_root.c_str());
    expect_answer("dvb://1.2.3.4/d/f.txt", 200, "text/plain", "f");
    unlink(link_root.c_str());
}

// The limit is inclusive: 16777216 bytes are served, one byte more is 404.
TEST_F(CarouselTree, SizeLimit)
{
    dir("1.2.3.4");
    const std::pair<const char *, off_t> files[] = {
        { "mare.bin", CAROUSEL_FILE_MAX_BYTES }, { "prea-mare.bin", CAROUSEL_FILE_MAX_BYTES + 1 }
    };
    for (auto [name, size] : files) {
        int fd = open(at(std::string("1.2.3.4/") + name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Growing an empty file with ftruncate gives it the wanted size, filled with zero bytes,
        // without writing 16 MiB.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    result whole = ask("dvb://1.2.3.4/mare.bin");
    EXPECT_EQ(whole.status, 200);
    // Only the length is compared, so a failure does not print the whole body.
    EXPECT_EQ(whole.body.size(), static_cast<size_t>(CAROUSEL_FILE_MAX_BYTES));
    expect_not_found("dvb://1.2.3.4/prea-mare.bin");
}

// Follows one carousel from nothing through an unfinished index to a complete one. The same
// missing file is first waited for and later refused, depending only on the index and the
// deadline.
TEST_F(CarouselTree, WaitingOnlyWhileTheIndexPromisesMore)
{
    // No index at all: nothing is coming.
    expect_not_found("dvb://1.2.3.4/a.js");

    // A carousel directory still missing is waited for once its index is out.
    file("1.2.3.4.json", "{\"complet\": false, \"fisiere\": []}");
    // The directory does not exist yet, but the index beside its place says that the carousel is
    // unfinished.
    EXPECT_EQ(ask("dvb://1.2.3.4/a.js").attempt, CAROUSEL_NOT_YET);
    dir("1.2.3.4/sub");
    EXPECT_EQ(ask("dvb://1.2.3.4/a.js").attempt, CAROUSEL_NOT_YET);
    // The directory sub is there and only the file is missing; this is waited for just like a
    // missing directory.
    EXPECT_EQ(ask("dvb://1.2.3.4/sub/b.js").attempt, CAROUSEL_NOT_YET);
    file("1.2.3.4/a.js", "var a;");
    expect_answer("dvb://1.2.3.4/a.js", 200, "application/javascript", "var a;");

    // Past the deadline a wait becomes 404.
    result late = ask("dvb://1.2.3.4/sub/b.js", g_get_monotonic_time());
    // The deadline was the present moment, so the attempt that would have waited answers at once.
    EXPECT_EQ(late.attempt, CAROUSEL_ANSWERED);
    EXPECT_EQ(late.status, 404);

    // Complete: a missing file will not come.
    file("1.2.3.4.json", "{\"complet\": true, \"fisiere\": []}");
    // This is the request that was "not yet" above. The new index is one byte shorter, as "true"
    // is shorter than "false", so the cached text is dropped even if both files carry the same
    // time.
    expect_not_found("dvb://1.2.3.4/sub/b.js");
}

// The cache cannot be seen from outside, so the test changes the type inside the index and watches
// which type is served. Time and size are then varied one at a time, to show that each alone
// causes a new read.
TEST_F(CarouselTree, IndexReadAgainOnlyWhenChanged)
{
    dir("1.2.3.4/a");
    file("1.2.3.4/a/b.png", "png");
    std::string index =
        "{\"complet\": true, \"fisiere\": [{\"cale\": \"a/b.png\", \"tip\": \"image/webp\"}]}";
    file("1.2.3.4.json", index);
    expect_answer("dvb://1.2.3.4/a/b.png", 200, "image/webp", "png");

    // Same size and time: the cached text stands.
    struct stat before;
    ASSERT_EQ(stat(at("1.2.3.4.json").c_str(), &before), 0);
    std::string changed = index;
    // "avif" is as long as "webp", so the size stays the same and only the time could give the
    // change away.
    changed.replace(changed.find("webp"), 4, "avif");
    file("1.2.3.4.json", changed);
    struct timespec times[2] = { before.st_atim, before.st_mtim };
    // Puts back the times of the first index. The file was replaced and has a new inode, which the
    // cache does not compare.
    ASSERT_EQ(utimensat(AT_FDCWD, at("1.2.3.4.json").c_str(), times, 0), 0);
    // The old type shows that the cached text was used, although the file on disk already says
    // avif.
    expect_answer("dvb://1.2.3.4/a/b.png", 200, "image/webp", "png");

    // A new time: read again.
    times[1].tv_nsec = (times[1].tv_nsec + 1000) % 1000000000;
    // The time moves by 1000 ns, one microsecond, the smallest step the cache can tell apart. The
    // remainder keeps tv_nsec below one second; when it wraps, the time still differs from the
    // cached one.
    ASSERT_EQ(utimensat(AT_FDCWD, at("1.2.3.4.json").c_str(), times, 0), 0);
    expect_answer("dvb://1.2.3.4/a/b.png", 200, "image/avif", "png");

    // A new size: read again.
    changed.replace(changed.find("image/avif"), 10, "image/x-zyn");
    // "image/x-zyn" is one character longer than "image/avif".
    file("1.2.3.4.json", changed);
    // The time is the same as at the last read, so only the size is left to reveal the change.
    ASSERT_EQ(utimensat(AT_FDCWD, at("1.2.3.4.json").c_str(), times, 0), 0);
    expect_answer("dvb://1.2.3.4/a/b.png", 200, "image/x-zyn", "png");
}

// Reads of a file that fails half-way, as a disk error would.
struct failing_read {
    // Static, because CarouselIo holds a plain function pointer that has no place for an object.
    static inline int calls;
    static inline int fail_at; // the read that fails; 0 never
    static inline int error;
    static ssize_t read(int fd, void *buffer, size_t count)
    {
        // Counts before comparing, so the first read is number 1 and a fail_at of 0 is never
        // reached.
        if (++calls == fail_at) {
            errno = error;
            return -1;
        }
        // At most three bytes a call: a file of ten bytes arrives as 3, 3, 3 and 1, so the reader
        // has to go on after a short read to get all of it.
        return ::read(fd, buffer, count < 3 ? count : 3); // short reads
    }
};

// The answer has to be the whole file or 404. A script cut off after six bytes must not be served
// with 200.
TEST_F(CarouselTree, ReadErrorMidFileIsNotFound)
{
    dir("1.2.3.4");
    // No index is written, so the calls counted below are reads of this file.
    file("1.2.3.4/s.js", "var x = 1;");
    CarouselIo io = { failing_read::read };
    struct {
        int fail_at, error;
        int status;
    } cases[] = {
        { 0, 0, 200 },       // short reads are continued
        { 2, EINTR, 200 },   // so are interrupted ones
        { 1, EIO, 404 },
        { 3, EIO, 404 },     // after 6 of 10 bytes
    };
    for (const auto &c : cases) {
        // The counters outlive a case, so each one starts them afresh; otherwise the failing read
        // would be counted from the previous request.
        failing_read::calls = 0;
        failing_read::fail_at = c.fail_at;
        failing_read::error = c.error;
        // One request makes all its reads within one attempt, so fail_at refers to this file from
        // its start.
        result got = ask("dvb://1.2.3.4/s.js", G_MAXINT64, io);
        EXPECT_EQ(got.status, c.status) << c.fail_at;
        // On failure the body is empty as well: the bytes read before the error are not passed on.
        EXPECT_EQ(got.body, c.status == 200 ? "var x = 1;" : "") << c.fail_at;
    }
}

// The root is served only when it belongs to the running user or to uid 0 and neither its group
// nor others may write to it. In each refused case one of these conditions fails.
TEST_F(CarouselTree, RootOthersCanWriteIsNotServed)
{
    dir("1.2.3.4");
    file("1.2.3.4/f.txt", "f");
    // 0775 fails by the group's write bit and 0757 by that of others; 01777 shows that the sticky
    // bit does not make a writable root acceptable. The last case has harmless rights but a
    // foreign owner.
    struct {
        uid_t owner;
        mode_t mode;
        bool served;
    } cases[] = {
        { geteuid(), 0755, true },  { 0, 0700, true },           { geteuid(), 0775, false },
        { geteuid(), 0757, false }, { geteuid(), 01777, false }, { 4242, 0755, false },
    };
    // Captures across all cases, because the warning is to appear once for the whole series and
    // not once for each refusal.
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        // Giving the directory to another user needs privileges. The group -1 leaves the group
        // unchanged.
        ASSERT_EQ(chown(root.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(root.c_str(), c.mode), 0);
        EXPECT_EQ(ask("dvb://1.2.3.4/f.txt").status, c.served ? 200 : 404)
            << c.owner << " " << c.mode;
    }
    // Returns the root to the running user after the last case gave it away, so that TearDown can
    // restore its rights and the tree can be removed.
    ASSERT_EQ(chown(root.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    // The expected text names mode 0775, the first refused case; the three refusals after it add
    // nothing.
    std::string errors = testing::internal::GetCapturedStderr();
    // One warning a run, however many requests are refused.
    EXPECT_EQ(errors,
              "ZYN-NAV AVERTISMENT dvb-dosar-nesigur " + std::to_string(geteuid()) + " 0775\n");
}

} // namespace
