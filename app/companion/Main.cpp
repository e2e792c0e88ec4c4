/*
 * Entry point of tolvark-sync: sets up a Qt core application with its name and version, then
 * passes every argument, the program's own name included, to RunCompanion.
 */
#include <QCoreApplication>
#include <string>
#include <vector>

#include "framework/process/CoreDumps.h"
#include "app/companion/Companion.h"
#include "res/Version.h"

int main(int argc, char** argv)
{
    KeepSecretsOutOfCoreDumps();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvark-sync"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    std::vector<std::string> arguments(argv, argv + argc);
    return RunCompanion(arguments);
}
