/*
 * Turns the text of an FTP folder listing into RemoteEntry records: MLSD lines of "facts name", or
 * LIST lines laid out as ls -l prints them. Both parsers first split the listing into non-empty
 * lines, keep only regular files, and take from each the name, the permission bits and the
 * modification time as seconds since 1970 in UTC. The digit helpers return nullopt on any stray or
 * overlong input. A field that cannot be read leaves that part of the entry empty rather than
 * dropping the entry.
 */
#include "framework/net/FtpListing.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "framework/files/TextConversion.h"

namespace {

// Splits on LF and strips one CR before it, so CRLF and bare LF both work. A last line with no
// newline is still kept, and empty lines are dropped: "a\r\n\r\nb" gives {"a", "b"}.
std::vector<std::string_view> Lines(std::string_view listing)
{
    std::vector<std::string_view> lines;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        listing.remove_prefix(end + 1);
    }
    return lines;
}

// At most six octal digits, so the value cannot overflow. The mask keeps the permission, set-id
// and sticky bits: "100644" gives 0644.
std::optional<std::uint32_t> Octal(std::string_view digits)
{
    if (digits.empty() || digits.size() > 6)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '7')
            return std::nullopt;
        value = value * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return value & 07777;
}

// Nine digits at most keep value * 10 inside int (999999999 fits). Signs and spaces are refused.
std::optional<int> Number(std::string_view digits)
{
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// timegm reads the fields as UTC, with no local zone or daylight saving applied.
std::int64_t SecondsSince1970(int year, int month, int day, int hour, int minute, int second)
{
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&time));
}

// "20261213093005" or "20261213093005.123".
std::optional<std::int64_t> MlsdTime(std::string_view value)
{
    // Only the first 14 characters are read, so a fraction such as ".123" is ignored.
    if (value.size() < 14)
        return std::nullopt;
    const auto part = [&](std::size_t at, std::size_t length) { return Number(value.substr(at, length)); };
    const auto year = part(0, 4), month = part(4, 2), day = part(6, 2), hour = part(8, 2), minute = part(10, 2),
               second = part(12, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    return SecondsSince1970(*year, *month, *day, *hour, *minute, *second);
}

// "rw-r--r--", with s, S, t and T for the set-id and sticky bits.
std::optional<std::uint32_t> PermissionLetters(std::string_view letters)
{
    // The owner, group and other triples land at shifts 6, 3 and 0, and letters past the ninth are
    // ignored. For example, "rwsr-xr-T" gives 0700|04000 + 050 + 04|01000 = 05754. An uppercase S
    // or T sets the special bit without the execute bit.
    if (letters.size() < 9)
        return std::nullopt;
    std::uint32_t mode = 0;
    for (int who = 0; who < 3; ++who) {
        const std::string_view three = letters.substr(static_cast<std::size_t>(who) * 3, 3);
        const int shift = (2 - who) * 3;
        if (three[0] == 'r')
            mode |= 4u << shift;
        if (three[1] == 'w')
            mode |= 2u << shift;
        const char x = three[2];
        if (x == 'x' || x == 's' || x == 't')
            mode |= 1u << shift;
        if (x == 's' || x == 'S')
            mode |= who == 0 ? 04000u : 02000u;
        if ((x == 't' || x == 'T') && who == 2)
            mode |= 01000u;
    }
    return mode;
}

// Three-letter English abbreviations in any case give 1 to 12. Anything else gives nullopt.
std::optional<int> MonthNumber(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = AsciiLowercase(std::string(name));
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (lower == kMonths[i])
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

// "Dec 13 09:30", of the last six months, or "Dec 13 2025".
std::optional<std::int64_t> ListTime(std::string_view month, std::string_view day, std::string_view yearOrTime,
                                     std::int64_t now)
{
    const auto monthNumber = MonthNumber(month);
    const auto dayNumber = Number(day);
    if (!monthNumber || !dayNumber)
        return std::nullopt;
    // With no colon, the field is a year and the time is midnight UTC.
    const std::size_t colon = yearOrTime.find(':');
    if (colon == std::string_view::npos) {
        const auto year = Number(yearOrTime);
        if (!year)
            return std::nullopt;
        return SecondsSince1970(*year, *monthNumber, *dayNumber, 0, 0, 0);
    }
    const auto hour = Number(yearOrTime.substr(0, colon));
    const auto minute = Number(yearOrTime.substr(colon + 1));
    if (!hour || !minute)
        return std::nullopt;
    // The current UTC year is the first guess for a recent file. For example, when now is in
    // January, "Dec 13 09:30" would fall more than a day ahead, so it is placed in December of the
    // year before.
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm today{};
    gmtime_r(&seconds, &today);
    const int year = today.tm_year + 1900;
    const std::int64_t time = SecondsSince1970(year, *monthNumber, *dayNumber, *hour, *minute, 0);
    // A day ahead at most, for servers whose clocks run ahead of ours.
    return time > now + 86400 ? SecondsSince1970(year - 1, *monthNumber, *dayNumber, *hour, *minute, 0) : time;
}

} // namespace

std::vector<RemoteEntry> ParseMlsd(std::string_view listing)
{
    std::vector<RemoteEntry> entries;
    for (const std::string_view line : Lines(listing)) {
        // Only the first space divides facts from the name, so a name may hold spaces. A line with
        // no space, or with nothing after it, is skipped.
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || space + 1 >= line.size())
            continue;
        RemoteEntry entry{std::string(line.substr(space + 1)), std::nullopt, std::nullopt};
        bool isFile = false;
        std::string_view facts = line.substr(0, space);
        while (!facts.empty()) {
            const std::size_t end = facts.find(';');
            const std::string_view fact = facts.substr(0, end);
            // When no ';' remains, the whole rest is used up. A trailing ';' leaves nothing, which
            // ends the loop.
            facts.remove_prefix(end == std::string_view::npos ? facts.size() : end + 1);
            const std::size_t equals = fact.find('=');
            if (equals == std::string_view::npos)
                continue;
            // Fact names are compared case-insensitively, while the name value is kept exactly.
            const std::string name = AsciiLowercase(std::string(fact.substr(0, equals)));
            const std::string_view value = fact.substr(equals + 1);
            if (name == "type")
                isFile = AsciiLowercase(std::string(value)) == "file";
            else if (name == "unix.mode")
                // pyftpdlib writes it as Python does: "0o644".
                entry.mode = Octal(value.starts_with("0o") ? value.substr(2) : value);
            else if (name == "modify")
                entry.modified = MlsdTime(value);
        }
        // isFile starts false, so a line with no type fact, or with type=dir, cdir or pdir, is
        // dropped.
        if (isFile)
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<RemoteEntry> ParseUnixList(std::string_view listing, std::int64_t now)
{
    std::vector<RemoteEntry> entries;
    for (const std::string_view line : Lines(listing)) {
        // Only regular files start with '-'; folders ('d'), links ('l') and a "total" line are
        // skipped. Lines never returns an empty line, so front() always has a character.
        if (line.front() != '-')
            continue;
        // Eight fields: permissions, links, owner, group, size, month,
        // day, time or year; the name is the rest, spaces and all.
        std::array<std::string_view, 8> fields;
        std::size_t at = 0;
        bool whole = true;
        // Each field skips a run of spaces and ends at the next space. A line that runs out before
        // the eighth field's closing space is skipped.
        for (std::string_view& field : fields) {
            while (at < line.size() && line[at] == ' ')
                ++at;
            const std::size_t end = line.find(' ', at);
            if (at >= line.size() || end == std::string_view::npos) {
                whole = false;
                break;
            }
            field = line.substr(at, end - at);
            at = end;
        }
        // `at` rests on the single space after the time or year, so the name is everything after
        // it, including any further spaces. A line ending right there has no name.
        if (!whole || at + 1 >= line.size())
            continue;
        // substr(1) drops the type letter and leaves the nine permission letters.
        entries.push_back({std::string(line.substr(at + 1)), PermissionLetters(fields[0].substr(1)),
                           ListTime(fields[5], fields[6], fields[7], now)});
    }
    return entries;
}
