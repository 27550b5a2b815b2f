/*
 * Starts the suite through runSuite() and returns its result as exit code.
 */
#include "app/applicationwindows.h"
#include "app/startup.h"

int main(int argc, char* argv[])
{
    return runSuite(argc, argv, applicationWindows());
}
