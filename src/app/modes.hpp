#pragma once
// The entries of the modes that are built, each translating the core's
// outcome into output and an exit code.

#include <string>
#include <vector>

#include "core/printer/job.hpp"

namespace kestrova::app {

// "--print-job FILE": processes the file as a print job with the per-user
// customer book and settings, writes the outcome's title and message on
// standard output and returns EXIT_OK on success, EXIT_FAILED when the document
// was not checked or not printed, EXIT_USAGE without a file.
int print_job_mode(const std::vector<std::string>& args);

// Appends a finished job's line to the check log under the mode's word
// ("print-job", "agent", "submit") and records it in the check history. A log
// or a history that cannot be written is said once per process on the error
// stream; the job's outcome stands.
void log_job_outcome(const JobOutcome& outcome, const std::string& mode);

// "--report [--json | --csv] [--date DD/MM/YYYY] FILE...": checks the files
// against the date (today by default) with the user's customer list and OCR
// setting and writes only the report on standard output: JSON (the default),
// one object per file, or CSV, one line per displayed row. Stamps and logs
// nothing. EXIT_OK when every file was read, EXIT_FAILED when any was refused
// or failed, EXIT_USAGE for a usage error.
int report_mode(const std::vector<std::string>& args);

// "--history [--batch B] [--material M] [--vendor V] [--document D] [--from
// DD/MM/YYYY] [--to DD/MM/YYYY] [--json | --csv]": the checked batch and item
// date rows that match, newest check first; "--history --vendors" one summary
// line per vendor; "--history --rebuild" fills the history again from the
// check log. Writes a table (or JSON or CSV) on standard output. EXIT_OK when
// the store answered (also with no match), EXIT_FAILED when it cannot be
// opened or read, EXIT_USAGE for a usage error.
int history_mode(const std::vector<std::string>& args);

// The report of finished checks, for report_mode and its tests.
std::string json_report(const std::vector<FileCheck>& checks);
std::string csv_report(const std::vector<FileCheck>& checks);

// "--help": the usage of every mode and the files the program uses, on
// standard output; EXIT_OK.
int help_mode(const std::vector<std::string>& args);

// "--version": "Tarvik Kestrova {version}" on standard output; EXIT_OK.
int version_mode(const std::vector<std::string>& args);

}  // namespace kestrova::app
