// The executable's entry point.
#include "app/application.h"

int main(int argc, char *argv[])
{
    return run_corvane(argc, argv);
}
