#include <QCoreApplication>
#include <string>
#include <vector>

#include "framework/process/CoreDumps.h"
#include "app/companion/Companion.h"

int main(int argc, char** argv)
{
    KeepSecretsOutOfCoreDumps();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvark-sync"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVARK_VERSION));
    std::vector<std::string> arguments(argv, argv + argc);
    return RunCompanion(arguments);
}
