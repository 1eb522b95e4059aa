#pragma once
// The customer book: customer number (as printed after "Customer No:" in a
// certificate's header) -> name and required remaining shelf life in days. The
// check pipeline looks every document's customer up here; a number that is not
// in the book gets no threshold, so that document gets an expired-only check.
//
// The book is stored per user in customers.json. The window, the print agent and
// the command-line modes all read that file; only the customers dialogs change
// it. A book is not locked: callers do not change it while another thread reads.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr const char* CUSTOMERS_FILE_NAME = "customers.json";
inline constexpr const char* CUSTOMERS_PATH_ENV = "KESTROVA_CUSTOMERS";  // points at another file
// Threshold of the built-in customers and the one the add-customer form proposes.
inline constexpr int DEFAULT_THRESHOLD_DAYS = 90;

// One customer. Read-only once made; `parse` is the validated way to make one
// from form input or file values.
struct Customer {
    std::string number;  // as printed on the certificate, without surrounding blanks
    std::string name;    // display name, without surrounding blanks
    int threshold_days = DEFAULT_THRESHOLD_DAYS;  // >= 0

    bool operator==(const Customer&) const = default;

    // A validated customer. The number and the name are trimmed and must not
    // end up empty; the threshold is trimmed and must be a whole decimal number,
    // optionally signed, that is not negative (so "90" and " 120 " pass, "90.0",
    // "90.5", "-1", "ninety" and "" do not). The checks run in that order, and
    // the first failure throws std::invalid_argument with exactly one of:
    //   "Customer number must not be empty."
    //   "Customer name must not be empty."
    //   "Threshold must be a whole number of days >= 0."
    static Customer parse(std::string_view number, std::string_view name,
                          std::string_view threshold_days);
    // The same with a threshold that is already a number (only the sign is checked).
    static Customer parse(std::string_view number, std::string_view name, long long threshold_days);
};

// The built-in customers, used while no customers file exists.
extern const std::vector<Customer> DEFAULT_CUSTOMERS;

// Customers keyed by number, at most one per number; the key is always the
// customer's own `number`. Lookups (`get`, `contains`, `threshold_for`) trim the
// number they are given; the changing operations use numbers exactly as passed.
class CustomerBook {
  public:
    using Map = std::map<std::string, Customer>;

    // Iterates the customers in ascending order of number compared as text,
    // byte by byte (which for UTF-8 is code point order): "100063" comes before
    // "99".
    class const_iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Customer;
        using difference_type = std::ptrdiff_t;
        using pointer = const Customer*;
        using reference = const Customer&;

        const_iterator() = default;
        explicit const_iterator(Map::const_iterator it) : it_(it) {}
        reference operator*() const { return it_->second; }
        pointer operator->() const { return &it_->second; }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++it_;
            return old;
        }
        const_iterator& operator--() {
            --it_;
            return *this;
        }
        const_iterator operator--(int) {
            auto old = *this;
            --it_;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

      private:
        Map::const_iterator it_;
    };

    // Starts empty and upserts each customer in turn, so a later customer with
    // the same number replaces an earlier one.
    CustomerBook() = default;
    explicit CustomerBook(const std::vector<Customer>& customers);

    // A new book holding DEFAULT_CUSTOMERS.
    static CustomerBook defaults();

    const_iterator begin() const { return const_iterator(customers_.begin()); }
    const_iterator end() const { return const_iterator(customers_.end()); }
    std::size_t size() const { return customers_.size(); }
    bool empty() const { return customers_.empty(); }

    // True when the trimmed number is in the book.
    bool contains(std::string_view number) const;
    // Same numbers with equal customers; order plays no part.
    bool operator==(const CustomerBook&) const = default;

    // The customer stored under the trimmed number, or nothing.
    std::optional<Customer> get(std::string_view number) const;
    // That customer's threshold, or nothing when the number is not in the book.
    std::optional<int> threshold_for(std::string_view number) const;

    // Stores the customer under its own number, replacing any entry with it.
    void upsert(const Customer& customer);
    // Edits an entry whose number may change: the entry under `old_number` is
    // dropped when that differs from the customer's number, then the customer is
    // upserted (replacing any other entry that already had the new number).
    void replace(std::string_view old_number, const Customer& customer);
    // Drops the entry under exactly this number; nothing happens when absent.
    void remove(std::string_view number);

    // Reads a book from a customers file. When nothing exists at the path the
    // result is defaults() and nothing is written. Entries are taken in file
    // order, a later one replacing an earlier one with the same number; keys
    // other than "customers", "number", "name" and "threshold_days" are ignored,
    // and a number or name written as a JSON number is taken as its decimal text.
    //
    // Any other problem throws std::invalid_argument with the message
    // "Customer list {path} is unreadable: {detail}", {path} as passed and
    // {detail} one of: the validation message of Customer::parse, a missing key
    // in single quotes ('customers', 'name'), a description of a value of the
    // wrong kind or of one nested too deeply to take as text (arrays and
    // objects more than 64 levels deep), or the JSON parser's or file system's
    // own description.
    static CustomerBook load(const std::filesystem::path& path);

    // Writes the book to a customers file: pretty-printed JSON with two spaces
    // of indentation, customers in iteration order, keys "number", "name",
    // "threshold_days", non-ASCII characters as \uXXXX escapes (lower-case hex),
    // one newline at the end. Missing folders are created. The write is atomic
    // (a temporary file "{name}.tmp" flushed to disk, then renamed over the
    // target), so a reader never sees a half-written file and a failed save
    // leaves the previous file as it was. Throws std::filesystem::filesystem_error.
    void save(const std::filesystem::path& path) const;

  private:
    Map customers_;
};

// The user's customers file: the value of KESTROVA_CUSTOMERS when set and not
// empty; otherwise "Tarvik Kestrova/customers.json" under the per-user
// configuration folder (APPDATA, else the home folder's AppData/Roaming on
// Windows; XDG_CONFIG_HOME, else the home folder's .config elsewhere). Nothing
// is created.
std::filesystem::path default_customers_path();

}  // namespace kestrova
