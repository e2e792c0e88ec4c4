/*
 * Makes a name printable: each control byte or DEL becomes \xHH, and a doubled backslash keeps a
 * literal \x apart.
 */
#include "upload/UploadReport.h"

#include <cstdio>

std::string PrintableName(const std::string& name)
{
    std::string text;
    for (unsigned char c : name) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            // Room for \x, two hex digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}
