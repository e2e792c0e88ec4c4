/*
 * Turns byte counts into short texts of about three figures, in K of 1024 or M of 1048576 bytes,
 * and into percentages. It keeps a partial transfer from ever reading as complete.
 */
#include "upload/ProgressFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string FormatNumber(double x)
{
    char text[64];
    // Three significant figures: 5.123 gives "5.12", 51.23 gives "51.2", and 512.3 gives "512".
    const char* format = x < 10 ? "%1.2f" : x < 100 ? "%2.1f" : "%3.0f";
    std::snprintf(text, sizeof text, format, x);
    return text;
}

std::string FormatSize(std::int64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes);
    if (bytes <= 999999)
        return FormatNumber(static_cast<double>(bytes) / 1024) + "K";
    return FormatNumber(static_cast<double>(bytes) / 1048576) + "M";
}

int Percentage(std::int64_t done, std::int64_t total)
{
    if (total <= 0)
        return 0;
    const int rounded = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100 + 0.5);
    // Below the total, rounding may still reach 100, as 999 of 1000 does, so it is capped at 99.
    return done < total ? std::min(rounded, 99) : rounded;
}

namespace {

// "10.00K" and "10.0K" read alike.
bool ReadAlike(const std::string& a, const std::string& b)
{
    return a.back() == b.back() && std::strtod(a.c_str(), nullptr) == std::strtod(b.c_str(), nullptr);
}

} // namespace

std::string FormatFigures(std::int64_t done, std::int64_t total)
{
    const std::string whole = FormatSize(total);
    std::string part = FormatSize(done);
    if (done < total && ReadAlike(part, whole)) {
        // Within the whole's last figure: one figure below it.
        const double unit = total <= 999999 ? 1024.0 : 1048576.0;
        const double x = static_cast<double>(total) / unit;
        const double step = x < 10 ? 0.01 : x < 100 ? 0.1 : 1;
        // For example, 5118 of 5120 bytes both read "5.00K". The step is 0.01K, and ceil(10.24) is
        // 11 bytes, so the part shows 5109 bytes as "4.99K".
        part = FormatSize(total - static_cast<std::int64_t>(std::ceil(step * unit)));
    }
    return part + " of " + whole;
}
