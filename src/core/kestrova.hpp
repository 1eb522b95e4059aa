#pragma once
// The public interface of the core for other programs: the certificate records
// and the refusal error, the reader, the expiry evaluation with its status and
// verdict words, and the package version.

#include "coc_parser/model.hpp"   // Batch, CocDocument, CocItem, CocParseError, Material
#include "coc_parser/reader.hpp"  // parse_coc
#include "customers/customers.hpp"  // Customer, CustomerBook, DEFAULT_CUSTOMERS, default_customers_path
#include "expiry/expiry.hpp"      // EXPIRED, BELOW_THRESHOLD, OK, PASS, ATTENTION, BatchStatus,
                                  // ItemStatus, CheckResult, check_expiry
#include "version.hpp"            // APP_NAME, VERSION
