#include "rec2txt/rec2txt.h"

int main(int argc, char** argv) { return rec2txt::closeStandardOutput(rec2txt::run(argc, argv)); }
