#include "cli/app.h"

int main(int argc, char** argv) { return zelkor::cli::RunZelkor(argc, argv); }
