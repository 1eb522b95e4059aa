#pragma once
// The public interface of the core for other programs: the certificate records
// and the refusal error, the reader, the expiry evaluation with its status and
// verdict words, and the package version.

#include "core/coc_parser/model.hpp"   // Batch, CocDocument, CocItem, CocParseError, Material
#include "core/coc_parser/reader.hpp"  // parse_coc
#include "core/customers/customers.hpp"  // Customer, CustomerBook, DEFAULT_CUSTOMERS, default_customers_path
#include "core/expiry/expiry.hpp"      // Status, Verdict and their words, BatchStatus,
                                  // ItemStatus, CheckResult, check_expiry
#include "core/version.hpp"            // APP_NAME, VERSION
