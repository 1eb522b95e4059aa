#pragma once
// The entries of the modes that are built, each translating the core's
// outcome into output and an exit code.

#include <string>
#include <vector>

namespace kestrova::app {

// "--print-job FILE": processes the file as a print job with the per-user
// customer book and settings, writes the outcome's title and message on
// standard output and returns EXIT_OK on success, EXIT_FAILED when the document
// was not checked or not printed, EXIT_USAGE without a file.
int print_job_mode(const std::vector<std::string>& args);

// "--help": the usage of every mode and the files the program uses, on
// standard output; EXIT_OK.
int help_mode(const std::vector<std::string>& args);

// "--version": "Tarvik Kestrova {version}" on standard output; EXIT_OK.
int version_mode(const std::vector<std::string>& args);

}  // namespace kestrova::app
