/*
 * Hands the arguments to nibora::run and exits with its result.
 */
#include "lib/app.hpp"

int main(int argc, char** argv) { return nibora::run(argc, argv); }
