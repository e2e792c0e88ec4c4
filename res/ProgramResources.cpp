/*
 * Declares the program's resources as data. These are four dialog templates, two strings, the icon
 * from an XPM file and the version. Each template gives an id, title, size, style flags, font and
 * a list of controls. Each control gives an id, a kind, its text, position, size and flags.
 * ProgramResources builds the whole table once and hands out the same object on every call.
 */
#include "res/ProgramResources.h"

#include "res/Icon128.xpm"
#include "framework/gui/WinTypes.h"
#include "res/ResourceIds.h"
#include "res/Version.h"

namespace {

using K = ControlKind;

DialogTemplate AboutBox()
{
    // The icon's text "128" is IDR_MAINFRAME, the id the icon is registered under below. OK ends
    // at 166+40 = 206, leaving the same 6-unit margin as the icon at x 6. csNoPrefix shows an '&'
    // in the version text as itself instead of marking an access key.
    return {IDD_ABOUTBOX, "About Tolvark", 212, 55, dsNone, DialogFont::Sans8,
            {
                {IDC_STATIC, K::Icon, "128", 6, 6, 0, 0, csNone},
                {IDC_STATIC, K::StaticText, std::string("Tolvark Version ") + kShortVersion, 34, 10, 119, 8,
                 csNoPrefix},
                {IDC_STATIC, K::StaticText,
                 "Free to use under the MIT licence, no warranty\n"
                 "Kestrin, tolvark@kestrin.example\n"
                 "https://kestrin.example/tolvark",
                 34, 24, 172, 26, csNone},
                {IDOK, K::PushButton, "OK", 166, 6, 40, 14, csDefault | csTabStop},
            }};
}

DialogTemplate MainDialog()
{
    // The bottom buttons sit at y 170 with height 14, ending at 184 of 186. Both group boxes start
    // at x 4 and reach 255 or 256 of 260. Send is the default button, and '&' marks each access
    // key.
    return {IDD_MAIN_DIALOG, "Tolvark utility", 260, 186, dsMinimizeBox | dsAcceptFiles, DialogFont::Sans8,
            {
                {IDCANCEL, K::PushButton, "E&xit", 186, 170, 70, 14, csTabStop},
                {IDC_STATIC, K::GroupBox, "Sending progress", 4, 100, 251, 66, csNone},
                {IDC_STATUS, K::StaticText, "", 10, 113, 165, 8, csNone},
                {IDC_PROGRESS_FILE, K::ProgressBar, "", 10, 123, 235, 10, csNone},
                {IDC_RESCAN, K::PushButton, "&Rescan", 26, 80, 70, 14, csTabStop},
                {IDC_SEND, K::PushButton, "&Send", 34, 170, 70, 14, csDefault | csTabStop},
                {IDC_CONFIGURE, K::PushButton, "&Configure", 110, 170, 70, 14, csTabStop},
                {IDC_FILE_FIGURES, K::StaticText, "", 185, 113, 60, 8, csRight},
                {IDC_STATIC, K::StaticText, "Overall progress", 10, 138, 52, 8, csNone},
                {IDC_PROGRESS_TOTAL, K::ProgressBar, "", 10, 148, 235, 10, csNone},
                {IDC_TOTAL_FIGURES, K::StaticText, "", 190, 138, 50, 8, csRight},
                {IDC_STATIC, K::GroupBox, "Ch&anges found:", 4, 0, 252, 98, csNone},
                {IDC_CHANGES, K::Edit, "", 10, 11, 233, 62,
                 csMultiLine | csReadOnly | csBorder | csTabStop},
                {IDC_UP_TO_DATE, K::PushButton, "Set as &Up to date", 174, 80, 70, 14, csTabStop},
                {IDC_DETAILS, K::PushButton, "D&etails", 100, 80, 70, 14, csTabStop},
            }};
}

DialogTemplate ConfigDialog()
{
    // Every edit box gets a border and a tab stop; the two password fields add csPassword.
    const unsigned field = csBorder | csTabStop;
    // The descriptions stand right of the fields, beyond the button that
    // opens a folder chooser for the page folder.
    return {IDD_CONFIG_DIALOG, "Tolvark configuration", 228, 167, dsNone, DialogFont::Sans8,
            {
                {IDC_STATIC, K::StaticText, "&Page folder", 7, 7, 31, 8, csNone},
                {IDC_PAGE_FOLDER, K::Edit, "", 7, 16, 110, 13, field},
                {IDC_BROWSE_FOLDER, K::PushButton, "&Browse...", 120, 15, 40, 14, csTabStop},
                {IDC_STATIC, K::StaticText, "Your host", 7, 31, 31, 8, csNone},
                {IDC_HOST, K::Edit, "", 7, 39, 110, 13, field},
                {IDC_STATIC, K::StaticText, "Login name", 7, 55, 38, 8, csNone},
                {IDC_USER, K::Edit, "", 7, 65, 110, 12, field},
                {IDC_STATIC, K::StaticText, "Password", 7, 81, 32, 8, csNone},
                {IDC_PASSWORD, K::Edit, "", 7, 90, 110, 12, field | csPassword},
                {IDC_STATIC, K::StaticText, "Re-enter password", 7, 106, 60, 8, csNone},
                {IDC_REENTER, K::Edit, "", 7, 116, 110, 12, field | csPassword},
                {IDC_SUBFOLDERS, K::CheckBox, "Send &subfolders too", 7, 132, 110, 10, csTabStop},
                {IDOK, K::PushButton, "OK", 116, 146, 50, 14, csDefault | csTabStop},
                {IDCANCEL, K::PushButton, "Cancel", 172, 146, 50, 14, csTabStop},
                {IDC_STATIC, K::StaticText, "Larkhaven host", 164, 41, 58, 12, csNone},
                {IDC_STATIC, K::StaticText, "Your Larkhaven member name", 164, 63, 60, 18, csNone},
                {IDC_STATIC, K::StaticText, "Your Larkhaven member password", 164, 89, 60, 16, csNone},
                {IDC_STATIC, K::StaticText, "Local folder with your page(s) files", 164, 14, 58, 20, csNone},
                {IDC_STATIC, K::StaticText, "Reenter password to avoid errors", 164, 114, 60, 16, csNone},
            }};
}

DialogTemplate DetailsDialog()
{
    // Cancel is kept with its id but hidden, so only OK shows. The text box spans x 5 to 230 of
    // 237 and y 10 to 195, just above the buttons at 200.
    return {IDD_DETAILS_DIALOG, "Transfer details", 237, 221, dsNone, DialogFont::Fixed10,
            {
                {IDOK, K::PushButton, "OK", 5, 200, 50, 14, csDefault | csTabStop},
                {IDCANCEL, K::PushButton, "Cancel", 60, 200, 50, 14, csTabStop | csHidden},
                {IDC_DETAILS_TEXT, K::Edit, "", 5, 10, 225, 185,
                 csMultiLine | csReadOnly | csBorder | csTabStop},
            }};
}

} // namespace

const CResources& ProgramResources()
{
    // The function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe. The returned reference stays valid until the program exits.
    static const CResources resources{
        {AboutBox(), MainDialog(), ConfigDialog(), DetailsDialog()},
        {
            {IDS_ABOUTBOX, "&About Tolvark..."},
            {IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
        },
        {{IDR_MAINFRAME, tolvark_icon_xpm}},
        {kVersion},
    };
    return resources;
}
