#include "sim-config.h"

#include "frontend-model.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/dvb/frontend.h>

namespace dvbsim {

namespace {

struct NamedValue {
    const char *name;
    uint32_t value;
};

// Spellings accepted by the systems= option; the comparison is exact, including case.
const NamedValue delivery_systems[] = {
    { "DVBC_ANNEX_A", SYS_DVBC_ANNEX_A },
    { "DVBC_ANNEX_B", SYS_DVBC_ANNEX_B },
    { "DVBT", SYS_DVBT },
    { "DSS", SYS_DSS },
    { "DVBS", SYS_DVBS },
    { "DVBS2", SYS_DVBS2 },
    { "DVBH", SYS_DVBH },
    { "ISDBT", SYS_ISDBT },
    { "ISDBS", SYS_ISDBS },
    { "ISDBC", SYS_ISDBC },
    { "ATSC", SYS_ATSC },
    { "ATSCMH", SYS_ATSCMH },
    { "DTMB", SYS_DTMB },
    { "CMMB", SYS_CMMB },
    { "DAB", SYS_DAB },
    { "DVBT2", SYS_DVBT2 },
    { "TURBO", SYS_TURBO },
    { "DVBC_ANNEX_C", SYS_DVBC_ANNEX_C },
    { "DVBC2", SYS_DVBC2 },
};

// Requests that fault directives may name, besides the library entries below. Checking against
// this list makes a misspelt name a configuration error instead of a fault that never fires.
const char *const request_names[] = {
    "open",
    "FE_GET_INFO",
    "FE_SET_PROPERTY",
    "FE_GET_PROPERTY",
    "FE_GET_EVENT",
    "FE_READ_STATUS",
    "FE_READ_SNR",
    "FE_READ_BER",
    "FE_READ_SIGNAL_STRENGTH",
    "FE_READ_UNCORRECTED_BLOCKS",
    "FE_SET_TONE",
    "FE_SET_VOLTAGE",
    "FE_DISEQC_SEND_MASTER_CMD",
    "FE_DISEQC_SEND_BURST",
    "FE_SET_FRONTEND",
    "FE_GET_FRONTEND",
    "HIFE_SELECT_TUNER",
    "HIFE_SCAN",
    "HIFE_RESULTS",
};

// Faults on these names take a library status, where the requests above take an error number.
const char *const library_entries[] = {
    "HI_UNF_TUNER_Init",         "HI_UNF_TUNER_DeInit",      "HI_UNF_TUNER_Open",
    "HI_UNF_TUNER_Close",        "HI_UNF_TUNER_SetAttr",     "HI_UNF_TUNER_SetSatAttr",
    "HI_UNF_TUNER_SetLNBConfig", "HI_UNF_TUNER_SetLNBPower", "TUNER_BlindScanProcess",
};

// Splits a line into blank-separated fields; a double quote groups blanks
// into a field and is dropped; '#' outside quotes ends the line.
std::vector<std::string> split_fields(std::string_view line)
{
    std::vector<std::string> fields;
    std::string cur;
    // in_field is kept apart from cur so that "" still yields a field, though an empty one. A
    // quote may open in the middle of a field: name="A B" becomes the single field name=A B.
    bool in_field = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                cur += c;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"') {
            // A quote left open runs to the end of the line, blanks and '#' included, and the
            // field is still kept.
            quoted = in_field = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // The carriage return counts as a blank, so lines ending in CR LF parse like the
            // others.
            if (in_field)
                fields.push_back(cur);
            cur.clear();
            in_field = false;
        } else {
            cur += c;
            in_field = true;
        }
    }
    if (in_field)
        fields.push_back(cur);
    return fields;
}

bool parse_u64(std::string_view text, uint64_t *out)
{
    // strtoull accepts a sign and would turn -1 into the largest value, so signs are refused
    // first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    std::string s(text);
    char *end = nullptr;
    errno = 0;
    // Base 0 reads 0x10 as 16, but also 010 as octal 8.
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    // An overflow shows only in errno, which is why it is cleared before the call; *end is nonzero
    // when text follows the number.
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

bool parse_u32(std::string_view text, uint32_t *out)
{
    uint64_t v;
    if (!parse_u64(text, &v) || v > UINT32_MAX)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_int(std::string_view text, int *out)
{
    std::string s(text);
    char *end = nullptr;
    errno = 0;
    // Base 10 here, unlike parse_u64(): "0x10" stops at the x and is refused, and "010" is 10.
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || errno || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// "12.5" or "-3" dB into 0.001 dB.
bool parse_millidb(std::string_view text, int *out)
{
    // The sign is taken off first so that it applies to the fraction as well: "-12.5" gives 12000
    // + 500, then -12500. Reading the whole part as a signed number would lose the sign of "-0.5".
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Digits are required on both sides of a dot, so ".5" and "12." are refused, as is a fourth
    // decimal, which 0.001 dB cannot hold.
    if (whole.empty() || frac.size() > 3 || (dot != std::string_view::npos && frac.empty()))
        return false;
    long v = 0;
    for (char c : whole) {
        if (c < '0' || c > '9' || v > 1000000)
            return false;
        v = v * 10 + (c - '0');
    }
    v *= 1000;
    long scale = 100;
    for (char c : frac) {
        if (c < '0' || c > '9')
            return false;
        // The first decimal counts 100, the second 10, the third 1: ".25" adds 200 and 50.
        v += (c - '0') * scale;
        scale /= 10;
    }
    *out = static_cast<int>(negative ? -v : v);
    return true;
}

bool parse_system(std::string_view name, uint32_t *out)
{
    for (const NamedValue &n : delivery_systems) {
        if (name == n.name) {
            *out = n.value;
            return true;
        }
    }
    return false;
}

bool parse_polarisation(std::string_view text, Polarisation *out)
{
    if (text.size() != 1)
        return false;
    switch (text[0]) {
    case 'H':
    case 'h':
        *out = Polarisation::H;
        return true;
    case 'V':
    case 'v':
        *out = Polarisation::V;
        return true;
    case 'L':
    case 'l':
        *out = Polarisation::L;
        return true;
    case 'R':
    case 'r':
        *out = Polarisation::R;
        return true;
    }
    return false;
}

// Used while parsing fault lines; accepts device requests and library entries alike.
bool known_request(std::string_view name)
{
    for (const char *r : request_names) {
        if (name == r)
            return true;
    }
    return is_library_entry(name);
}

// A library status: a signed decimal, or 0x and up to eight hex digits.
bool parse_status(std::string_view text, int *out)
{
    uint32_t bits;
    // The hexadecimal form goes through an unsigned value so that codes with the top bit set fit:
    // 0xffffffff becomes -1, which parse_int() would not read. Text that fails here is tried as a
    // decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && parse_u32(text, &bits)) {
        *out = static_cast<int>(bits);
        return true;
    }
    return parse_int(text, out);
}

// "lo=9750,10600" value: one or two oscillators in MHz.
bool parse_oscillators(std::string_view text, uint32_t *low, uint32_t *high)
{
    // A single oscillator serves as both low and high: "9750" gives 9750 twice, "9750,10600" gives
    // one each. Zero is refused for either. The outputs may already be changed when this fails,
    // which is harmless because the caller then gives up the whole configuration.
    size_t comma = text.find(',');
    if (!parse_u32(text.substr(0, comma), low) || *low == 0)
        return false;
    if (comma == std::string_view::npos) {
        *high = *low;
        return true;
    }
    return parse_u32(text.substr(comma + 1), high) && *high != 0;
}

// Applies one split line at a time to the configuration it points to but does not own. What
// carries over between lines is the configuration itself and the LNB defaults.
class LineParser {
public:
    LineParser(SimConfig *cfg) : cfg_(cfg) {}
    bool line(const std::vector<std::string> &f, std::string *err);

private:
    bool frontend(const std::vector<std::string> &f, std::string *err);
    bool satellite(const std::vector<std::string> &f, std::string *err);
    bool transponder(const std::vector<std::string> &f, std::string *err);
    bool demod(const std::vector<std::string> &f, std::string *err);
    bool bus(const std::vector<std::string> &f, std::string *err);
    bool fault(const std::vector<std::string> &f, std::string *err);
    bool hife(const std::vector<std::string> &f, std::string *err);
    bool tuner_library(const std::vector<std::string> &f, std::string *err);
    bool deny(const std::vector<std::string> &f, std::string *err);
    int current_satellite();

    SimConfig *cfg_;
    Satellite lnb_;   // LNB defaults for the satellites that follow
};

// Splits at the first '=', so a value may contain more of them and may be empty. A field with no
// '=' or with nothing before it is not an option.
bool split_option(const std::string &field, std::string *key, std::string *value)
{
    size_t eq = field.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    *key = field.substr(0, eq);
    *value = field.substr(eq + 1);
    return true;
}

// Returns false so that a handler can record the reason and fail in one statement.
bool bad(std::string *err, const std::string &what)
{
    *err = what;
    return false;
}

bool LineParser::line(const std::vector<std::string> &f, std::string *err)
{
    // Needs at least one field; config_parse() skips lines that have none.
    const std::string &word = f[0];
    if (word == "frontend")
        return frontend(f, err);
    if (word == "hife")
        return hife(f, err);
    if (word == "tunerlib")
        return tuner_library(f, err);
    // Changes only the defaults, so satellites declared earlier keep the values they copied. An
    // option not named here keeps its value from the previous lnb line.
    if (word == "lnb") {
        for (size_t i = 1; i < f.size(); i++) {
            std::string key, value;
            if (!split_option(f[i], &key, &value))
                return bad(err, "bad option " + f[i]);
            if (key == "lo") {
                if (!parse_oscillators(value, &lnb_.lo_low_mhz, &lnb_.lo_high_mhz))
                    return bad(err, "bad oscillators " + value);
            } else if (key == "drift") {
                if (!parse_int(value, &lnb_.drift_khz))
                    return bad(err, "bad drift " + value);
            } else {
                return bad(err, "unknown lnb option " + key);
            }
        }
        return true;
    }
    if (word == "satellite")
        return satellite(f, err);
    if (word == "tp")
        return transponder(f, err);
    if (word == "demod")
        return demod(f, err);
    if (word == "bus")
        return bus(f, err);
    if (word == "fail" || word == "hang" || word == "delay" || word == "stall" || word == "recount")
        return fault(f, err);
    if (word == "deny")
        return deny(f, err);
    return bad(err, "unknown directive " + word);
}

bool LineParser::frontend(const std::vector<std::string> &f, std::string *err)
{
    FrontendConfig fe;
    uint32_t number;
    // The upper limit matches the eight entries of the device array in Shim.
    if (f.size() < 2 || !parse_u32(f[1], &number) || number > 7)
        return bad(err, "frontend needs a number 0..7");
    fe.number = static_cast<int>(number);
    if (cfg_->frontend(fe.number))
        return bad(err, "frontend " + f[1] + " given twice");
    // Both are settled after the loop, so the order of the options on the line does not matter.
    bool caps_given = false, multistream = false;
    for (size_t i = 2; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        bool ok = true;
        if (key == "name") {
            fe.name = value;
        } else if (key == "type") {
            if (value == "qpsk")
                fe.type = FE_QPSK;
            else if (value == "qam")
                fe.type = FE_QAM;
            else if (value == "ofdm")
                fe.type = FE_OFDM;
            else
                ok = false;
        } else if (key == "systems") {
            // The given list replaces whatever was there, and an earlier systems= on the same line
            // with it.
            fe.systems.clear();
            size_t start = 0;
            // Using <= lets a trailing comma produce an empty last name, which parse_system()
            // refuses. For "DVBS,DVBS2" the names start at 0 and 5.
            while (ok && start <= value.size()) {
                size_t comma = value.find(',', start);
                std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                uint32_t sys;
                ok = parse_system(name, &sys);
                if (ok)
                    fe.systems.push_back(sys);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (key == "api") {
            size_t dot = value.find('.');
            uint32_t major, minor;
            ok = dot != std::string::npos && parse_u32(value.substr(0, dot), &major) &&
                 parse_u32(value.substr(dot + 1), &minor) && major < 256 && minor < 256;
            // Major in the high byte, minor in the low one: "5.11" gives 5 * 256 + 11 = 1291. This
            // is why both must stay below 256.
            if (ok)
                fe.api = major << 8 | minor;
        } else if (key == "caps") {
            ok = parse_u32(value, &fe.caps);
            caps_given = true;
        } else if (key == "multistream") {
            ok = value == "0" || value == "1";
            multistream = value == "1";
        } else if (key == "fmin") {
            ok = parse_u32(value, &fe.fmin);
        } else if (key == "fmax") {
            ok = parse_u32(value, &fe.fmax);
        } else if (key == "srmin") {
            ok = parse_u32(value, &fe.srmin);
        } else if (key == "srmax") {
            ok = parse_u32(value, &fe.srmax);
        } else {
            return bad(err, "unknown frontend option " + key);
        }
        if (!ok)
            return bad(err, "bad value for " + key + ": " + value);
    }
    // Defaults depend on the type, which may come after other options, so they are filled in once
    // the whole line is read.
    if (fe.systems.empty()) {
        if (fe.type == FE_QPSK)
            fe.systems = { SYS_DVBS, SYS_DVBS2 };
        else if (fe.type == FE_QAM)
            fe.systems = { SYS_DVBC_ANNEX_A };
        else
            fe.systems = { SYS_DVBT, SYS_DVBT2 };
    }
    // Tests the flag and not the value, so an explicit caps=0 stays 0.
    if (!caps_given) {
        fe.caps = FE_CAN_INVERSION_AUTO | FE_CAN_FEC_AUTO | FE_CAN_RECOVER;
        if (fe.type == FE_QPSK)
            fe.caps |= FE_CAN_QPSK | FE_CAN_2G_MODULATION;
        else if (fe.type == FE_QAM)
            fe.caps |= FE_CAN_QAM_AUTO;
        else
            fe.caps |= FE_CAN_QAM_AUTO | FE_CAN_TRANSMISSION_MODE_AUTO | FE_CAN_GUARD_INTERVAL_AUTO;
    }
    // Added on top of explicit caps as well as the default ones. multistream=0 adds nothing but
    // does not clear the bit from an explicit value.
    if (multistream)
        fe.caps |= FE_CAN_MULTISTREAM;
    // Equal limits are allowed and describe a single frequency or symbol rate.
    if (fe.fmin > fe.fmax || fe.srmin > fe.srmax)
        return bad(err, "frontend limits out of order");
    cfg_->frontends.push_back(fe);
    return true;
}

bool LineParser::satellite(const std::vector<std::string> &f, std::string *err)
{
    // A second field with '=' is taken as an option whose satellite name was left out.
    if (f.size() < 2 || f[1].find('=') != std::string::npos)
        return bad(err, "satellite needs a name");
    // Starts from the LNB defaults as they stand now; lo= and drift= on this line override them
    // for this satellite alone.
    Satellite sat = lnb_;
    sat.name = f[1];
    for (size_t i = 2; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        uint32_t v;
        if (key == "committed") {
            if (!parse_u32(value, &v) || v > 3)
                return bad(err, "committed input must be 0..3");
            sat.committed = static_cast<int>(v);
        } else if (key == "uncommitted") {
            if (!parse_u32(value, &v) || v > 15)
                return bad(err, "uncommitted input must be 0..15");
            sat.uncommitted = static_cast<int>(v);
        } else if (key == "burst") {
            if (value != "A" && value != "B")
                return bad(err, "burst must be A or B");
            // A and B are stored as 0 and 1.
            sat.burst = value == "A" ? 0 : 1;
        } else if (key == "lo") {
            if (!parse_oscillators(value, &sat.lo_low_mhz, &sat.lo_high_mhz))
                return bad(err, "bad oscillators " + value);
        } else if (key == "drift") {
            if (!parse_int(value, &sat.drift_khz))
                return bad(err, "bad drift " + value);
        } else {
            return bad(err, "unknown satellite option " + key);
        }
    }
    cfg_->satellites.push_back(sat);
    return true;
}

int LineParser::current_satellite()
{
    // Transponders listed before any satellite get one named "-", built from the LNB defaults of
    // that moment; later lnb lines do not alter it. The result is an index, not a pointer, because
    // the vector may move as satellites are added.
    if (cfg_->satellites.empty()) {
        Satellite sat = lnb_;
        sat.name = "-";
        cfg_->satellites.push_back(sat);
    }
    return static_cast<int>(cfg_->satellites.size()) - 1;
}

bool LineParser::transponder(const std::vector<std::string> &f, std::string *err)
{
    Transponder tp;
    if (f.size() < 4 || !parse_u32(f[1], &tp.rf_khz) || tp.rf_khz == 0)
        return bad(err, "tp needs RF POL SR");
    if (!parse_polarisation(f[2], &tp.pol))
        return bad(err, "bad polarisation " + f[2]);
    // The upper limit is in thousands of symbols per second, so 27500 means 27.5 million.
    if (!parse_u32(f[3], &tp.sr_ksps) || tp.sr_ksps == 0 || tp.sr_ksps > 1000000)
        return bad(err, "bad symbol rate " + f[3]);
    tp.system = SYS_DVBS2;
    bool need_given = false;
    for (size_t i = 4; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value)) {
            // The system is the one bare word allowed, and only directly after the symbol rate.
            // Without it the transponder is DVBS2.
            if (i == 4 && (f[i] == "DVBS" || f[i] == "DVBS2")) {
                tp.system = f[i] == "DVBS" ? SYS_DVBS : SYS_DVBS2;
                continue;
            }
            return bad(err, "bad option " + f[i]);
        }
        if (key == "snr") {
            if (!parse_millidb(value, &tp.snr_mdb))
                return bad(err, "bad snr " + value);
        } else if (key == "need") {
            if (!parse_millidb(value, &tp.need_mdb))
                return bad(err, "bad need " + value);
            need_given = true;
        } else {
            return bad(err, "unknown tp option " + key);
        }
    }
    // Left until the system is known: 5 dB for DVBS and 4 dB for DVBS2, in 0.001 dB. The flag lets
    // need=0 stand as a real value.
    if (!need_given)
        tp.need_mdb = tp.system == SYS_DVBS ? 5000 : 4000;
    tp.satellite = current_satellite();
    cfg_->transponders.push_back(tp);
    return true;
}

bool LineParser::demod(const std::vector<std::string> &f, std::string *err)
{
    // Written straight into the configuration, so several demod lines add up and the last value
    // given for a key wins.
    DemodModel &d = cfg_->demod;
    for (size_t i = 1; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        // Each branch parses and range-checks its own key. xpd is given in dB and stored in 0.001
        // dB, and jitter is a percentage of at most 100.
        bool ok;
        if (key == "sr_tol")
            ok = parse_u32(value, &d.sr_tol_pct);
        else if (key == "capture_pct")
            ok = parse_u32(value, &d.capture_pct);
        else if (key == "capture_max")
            ok = parse_u32(value, &d.capture_max_khz);
        else if (key == "lock_base_ms")
            ok = parse_u32(value, &d.lock_base_ms);
        else if (key == "lock_symbols")
            ok = parse_u64(value, &d.lock_symbols);
        else if (key == "tuner_ms")
            ok = parse_u32(value, &d.tuner_ms);
        else if (key == "xpd")
            ok = parse_millidb(value, &d.xpd_mdb);
        else if (key == "jitter")
            ok = parse_u32(value, &d.jitter_pct) && d.jitter_pct <= 100;
        else if (key == "seed")
            ok = parse_u64(value, &d.seed);
        else
            return bad(err, "unknown demod option " + key);
        if (!ok)
            return bad(err, "bad value for " + key + ": " + value);
    }
    return true;
}

bool LineParser::hife(const std::vector<std::string> &f, std::string *err)
{
    HifeConfig &h = cfg_->hife;
    // A bare hife line is enough to make the device present, as the options only adjust it.
    h.present = true;
    // Either timing option sets this, so giving just one of them also keeps the Si2166 values
    // below from replacing the other.
    bool timing_given = false;
    for (size_t i = 1; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        bool ok = true;
        if (key == "demod") {
            ok = value == "avl62x1" || value == "si2166";
            h.kind = value == "si2166" ? HifeKind::Si2166 : HifeKind::Avl62x1;
        } else if (key == "scan_ms") {
            ok = parse_u32(value, &h.scan_ms);
            timing_given = true;
        } else if (key == "ms_per_mhz") {
            ok = parse_u32(value, &h.ms_per_mhz);
            timing_given = true;
        } else if (key == "read") {
            ok = value == "count" || value == "zero";
            h.read_returns_zero = value == "zero";
        } else {
            return bad(err, "unknown hife option " + key);
        }
        if (!ok)
            return bad(err, "bad value for " + key + ": " + value);
    }
    // The Si2166 scans wide slices, more slowly.
    if (h.kind == HifeKind::Si2166 && !timing_given) {
        h.scan_ms = 1000;
        h.ms_per_mhz = 150;
    }
    return true;
}

bool LineParser::tuner_library(const std::vector<std::string> &f, std::string *err)
{
    TunerLibraryConfig &t = cfg_->tuner_library;
    for (size_t i = 1; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        // Picks the field to fill by key; a null pointer marks an unknown key, so one parse call
        // serves both.
        uint32_t *field = key == "scan_ms" ? &t.scan_ms : key == "ms_per_mhz" ? &t.ms_per_mhz : nullptr;
        if (!field)
            return bad(err, "unknown tunerlib option " + key);
        if (!parse_u32(value, field))
            return bad(err, "bad value for " + key + ": " + value);
    }
    return true;
}

bool LineParser::bus(const std::vector<std::string> &f, std::string *err)
{
    BusTiming &b = cfg_->bus;
    for (size_t i = 1; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        // Points at the field for the key, so that parsing and its error report are written once.
        // The suffix of each key tells its unit, and the number is stored unconverted.
        uint32_t *field = nullptr;
        if (key == "tone_us")
            field = &b.tone_us;
        else if (key == "voltage_us")
            field = &b.voltage_us;
        else if (key == "byte_us")
            field = &b.byte_us;
        else if (key == "burst_us")
            field = &b.burst_us;
        else if (key == "gap_ms")
            field = &b.gap_ms;
        else if (key == "powerup_ms")
            field = &b.powerup_ms;
        else
            return bad(err, "unknown bus option " + key);
        if (!parse_u32(value, field))
            return bad(err, "bad value for " + key + ": " + value);
    }
    return true;
}

bool LineParser::fault(const std::vector<std::string> &f, std::string *err)
{
    Fault fault;
    // Index of the first option. It moves to 3 for kinds that take an argument after the request
    // name.
    size_t i = 2;
    if (f.size() < 2 || !known_request(f[1]))
        return bad(err, f[0] + " needs a request name");
    fault.request = f[1];
    if (f[0] == "fail") {
        fault.kind = FaultKind::Fail;
        // The request decides how the argument is read: a library entry takes a decimal or
        // hexadecimal status, others an error name or number. Zero is refused in both cases, and
        // it is also what errno_from_name() returns for a name it does not know.
        if (is_library_entry(fault.request)) {
            if (f.size() < 3 || !parse_status(f[2], &fault.error) || fault.error == 0)
                return bad(err, "fail needs a status other than 0");
        } else if (f.size() < 3 || !(fault.error = errno_from_name(f[2]))) {
            return bad(err, "fail needs an error number");
        }
        i = 3;
    } else if (f[0] == "stall" || f[0] == "recount") {
        if (fault.request != "HIFE_SCAN")
            return bad(err, f[0] + " acts on HIFE_SCAN only");
        fault.kind = f[0] == "stall" ? FaultKind::Stall : FaultKind::Recount;
        i = 2;
        if (fault.kind == FaultKind::Recount) {
            // The number may be negative, to report fewer carriers; 0 would change nothing and is
            // refused.
            if (f.size() < 3 || !parse_int(f[2], &fault.delta) || fault.delta == 0)
                return bad(err, "recount needs a number of carriers other than 0");
            i = 3;
        }
    } else if (f[0] == "delay") {
        fault.kind = FaultKind::Delay;
        if (f.size() < 3 || !parse_u32(f[2], &fault.delay_ms))
            return bad(err, "delay needs milliseconds");
        i = 3;
    } else {
        fault.kind = FaultKind::Hang;
        // A hang covers a single call, and the option loop refuses count= for it. from= can still
        // choose which call that is.
        fault.count = 1;
    }
    for (; i < f.size(); i++) {
        std::string key, value;
        if (!split_option(f[i], &key, &value))
            return bad(err, "bad option " + f[i]);
        uint32_t v;
        // Each test combines key and value, so a known key with a bad value falls through to the
        // same error as an unknown one. Calls are numbered from 1, which makes from=0 invalid.
        if (key == "from" && parse_u64(value, &fault.from) && fault.from >= 1)
            continue;
        if (key == "count" && fault.kind != FaultKind::Hang && parse_u64(value, &fault.count))
            continue;
        if (key == "fe" && parse_u32(value, &v) && v <= 7) {
            fault.frontend = static_cast<int>(v);
            continue;
        }
        return bad(err, "bad option " + f[i]);
    }
    cfg_->faults.push_back(fault);
    return true;
}

bool LineParser::deny(const std::vector<std::string> &f, std::string *err)
{
    Denial d;
    // The path has to be absolute. The empty test comes before f[1][0] because a quoted "" yields
    // an empty field.
    if (f.size() < 3 || f.size() > 4 || f[1].empty() || f[1][0] != '/')
        return bad(err, "deny needs PATH r|w|rw [ERRNO]");
    d.path = f[1];
    if (f[2] == "r")
        d.read = true;
    else if (f[2] == "w")
        d.write = true;
    else if (f[2] == "rw")
        d.read = d.write = true;
    else
        return bad(err, "deny needs r, w or rw");
    // Without a fourth field the error keeps the default set in Denial.
    if (f.size() == 4 && !(d.error = errno_from_name(f[3])))
        return bad(err, "bad error number " + f[3]);
    cfg_->denials.push_back(d);
    return true;
}

} // namespace

// Says whether call number n of a request on a unit falls under the fault. A negative frontend
// matches any unit, and a count of 0 leaves the window open: from=3 with count=2 covers calls 3
// and 4, with count=0 every call from 3 on.
bool fault_matches(const Fault &f, std::string_view request, int unit, uint64_t n)
{
    if (f.request != request || (f.frontend >= 0 && f.frontend != unit))
        return false;
    return n >= f.from && (f.count == 0 || n < f.from + f.count);
}

// Applies the matching faults in the order of the configuration and returns 0, or the negated
// error of the first Fail. Delays listed before that Fail still take their time, while faults
// after it are not reached.
int apply_faults(const std::vector<Fault> &faults, std::map<std::string, uint64_t> *calls, SimEnv *env,
                 const char *request, int unit, bool *stall, int *recount)
{
    // Counted before any matching, so calls without a fault also move the windows on. The key is
    // the request name alone: units that share this map share the count.
    uint64_t n = ++(*calls)[request];
    for (const Fault &f : faults) {
        if (!fault_matches(f, request, unit, n))
            continue;
        switch (f.kind) {
        case FaultKind::Fail:
            env->log("fault fe=%d req=%s errno=%s", unit, request, errno_name(f.error));
            return -f.error;
        case FaultKind::Hang:
            env->log("fault fe=%d req=%s hang", unit, request);
            // Once the sleep returns, the loop goes on with the remaining faults.
            env->sleep_us(never);
            break;
        case FaultKind::Delay:
            env->log("fault fe=%d req=%s delay_ms=%u", unit, request, f.delay_ms);
            env->sleep_us(int64_t(f.delay_ms) * 1000);
            break;
        case FaultKind::Stall:
            // Callers that have no use for stall or recount may pass null, and the fault then has
            // no effect.
            if (stall)
                *stall = true;
            break;
        case FaultKind::Recount:
            if (recount)
                *recount = f.delta;
            break;
        }
    }
    return 0;
}

bool is_library_entry(std::string_view name)
{
    for (const char *e : library_entries) {
        if (name == e)
            return true;
    }
    return false;
}

// The pointer leads into the frontends vector, so it stays valid only until another frontend is
// added. Null means that number is not configured.
const FrontendConfig *SimConfig::frontend(int number) const
{
    for (const FrontendConfig &fe : frontends) {
        if (fe.number == number)
            return &fe;
    }
    return nullptr;
}

bool config_parse(std::string_view text, SimConfig *out, std::string *err)
{
    // Parsing fills a local copy and *out is written only at the end, so an error leaves the
    // caller's configuration as it was. Empty text succeeds and gives the defaults.
    SimConfig cfg;
    LineParser parser(&cfg);
    int number = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline; the rest is then set to empty, which ends the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Counted before blank and comment lines are skipped, so an error such as "3: bad snr x"
        // gives the line's place in the text.
        number++;
        std::vector<std::string> fields = split_fields(line);
        if (fields.empty())
            continue;
        std::string why;
        if (!parser.line(fields, &why)) {
            *err = std::to_string(number) + ": " + why;
            return false;
        }
    }
    *out = std::move(cfg);
    return true;
}

// Takes a number from 1 to 4095 or a symbolic name, and returns 0 for anything else, which callers
// treat as failure.
int errno_from_name(std::string_view name)
{
    uint32_t v;
    if (parse_u32(name, &v))
        return v > 0 && v < 4096 ? static_cast<int>(v) : 0;
    // On Linux this shares its number with EAGAIN, and strerrorname_np() knows that number only as
    // EAGAIN, so the search below would not find it.
    if (name == "EWOULDBLOCK")
        return EWOULDBLOCK;
    for (int e = 1; e < 200; e++) {
        const char *n = strerrorname_np(e);
        // Numbers without a name give null, so the loop has to step over gaps.
        if (n && name == n)
            return e;
    }
    return 0;
}

const char *errno_name(int error)
{
    const char *n = strerrorname_np(error);
    // The fallback keeps a null pointer out of the log's %s.
    return n ? n : "E?";
}

char polarisation_letter(Polarisation pol)
{
    // The letters have to stay in the order of the Polarisation values, which serve as the index.
    return "HVLR"[static_cast<int>(pol)];
}

} // namespace dvbsim
