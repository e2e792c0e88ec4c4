/*
 * Starts the window program: CSyncApp is built before main, and AfxWinMain then runs it.
 */
#include "framework/process/CoreDumps.h"
#include "app/SyncApp.h"
#include "framework/gui/Resources.h"
#include "res/ProgramResources.h"

namespace {
CSyncApp theApp;
}

int main(int argc, char** argv)
{
    KeepSecretsOutOfCoreDumps();
    AfxSetResources(ProgramResources());
    return AfxWinMain(argc, argv);
}
