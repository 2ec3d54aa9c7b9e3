// The program's entry: everything happens in run_app.
#include "host/application.h"

int main(int argc, char** argv) { return grix::host::run_app(argc, argv); }
