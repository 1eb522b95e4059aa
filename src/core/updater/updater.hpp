#pragma once
// Updates: whether the download site offers a newer release, a verified
// download of its installer, and the silent start of that installer.
//
// No user interface and no state between calls: the window and the print agent
// call these functions from background threads. Looking for a release never
// raises (a site that cannot be reached counts as no newer release); the
// download raises with a message meant to be shown as it is.
//
// Only https is spoken, for the feed, the installer and every redirect, and
// server certificates are verified against the system's certificate store.
// download() gives an installer's path only after its SHA-256 matched the one
// the feed published, and does not fetch a release that has none.
//
// The hash is only as good as the feed that carries it, so the feed itself is
// signed: beside it lies "{feed}.sig", the Ed25519 signature of the feed's exact
// bytes in base64, made with kestrova-sign-feed (tools/). The signature is
// checked against the public key built into the program (the CMake setting
// KESTROVA_UPDATE_PUBLIC_KEY); a feed without a valid signature counts as no
// release, and a build without a key takes no release at all.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/version.hpp"

namespace kestrova::updater {

// The download site, an https address ending in "/", fixed when the program is
// built (the CMake setting KESTROVA_SITE_URL). The download page opens here.
extern const char* const SITE_URL;
// The release feed: SITE_URL followed by "latest.json".
extern const char* const UPDATE_URL;
// When set and not empty, this environment variable's value replaces the feed
// address (not the download page).
inline constexpr const char* UPDATE_URL_ENV = "KESTROVA_UPDATE_URL";
// Sent as "User-Agent" with every request: "TarvikKestrova/{VERSION}".
extern const char* const USER_AGENT;

inline constexpr std::chrono::milliseconds FEED_TIMEOUT{6000};
inline constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{30000};
// However steadily data arrives, reading the feed and its signature together
// ends after this long, and a download after DOWNLOAD_TOTAL_TIME (about 0.4
// MB/s for an installer of MAX_INSTALLER_BYTES).
inline constexpr std::chrono::milliseconds FEED_TOTAL_TIME{30000};
inline constexpr std::chrono::milliseconds DOWNLOAD_TOTAL_TIME{20 * 60 * 1000};
// No installer larger than this is fetched, whatever the feed announces; one
// whose feed announces a size is also held to that size.
inline constexpr std::uint64_t MAX_INSTALLER_BYTES = 512'000'000;
// The installer is read and written in pieces of this many bytes; the progress
// function is called once per piece.
inline constexpr std::size_t DOWNLOAD_PIECE = 262144;
// A feed longer than this is refused unread: the real one is a few hundred bytes.
inline constexpr std::size_t MAX_FEED_BYTES = 1024 * 1024;
// The same for its signature, which is 88 characters of base64.
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 4096;
// Appended to the feed's address (before any query) to give its signature's.
inline constexpr const char* SIGNATURE_SUFFIX = ".sig";

inline constexpr const char* CHECKSUM_MISMATCH =
    "The downloaded installer is corrupt (checksum mismatch); try again later.";
inline constexpr const char* NO_CHECKSUM =
    "This release carries no checksum, so its installer cannot be verified; download it "
    "from the download page instead.";

inline constexpr const char* LARGER_THAN_ANNOUNCED =
    "The installer is larger than the release announced, so it was not kept; try again later.";

// Why a feed that arrived was not believed. Any other failure (no network, an
// HTTP error, an unreadable feed) stays indistinguishable from no release.
enum class FeedRefusal {
    none,
    no_key,         // this build has no public key and trusts no feed
    not_signed,     // the server has no signature for the feed
    bad_signature,  // the signature is unreadable or does not fit feed and key
};

// A sentence for the user saying why no release is offered.
const char* refusal_message(FeedRefusal refusal);

// One published release as the feed describes it.
struct Release {
    std::string version;
    std::string url;         // the installer's address
    std::string sha256;      // lower-case hexadecimal; empty when the feed gave none
    std::uint64_t size = 0;  // the installer's size in bytes, 0 when not given; the
                             // download is refused beyond it
    std::string published;   // as the feed writes it, not interpreted
    std::vector<std::string> notes;

    // Each note after "• " (U+2022 and a blank), joined by "\n"; empty without
    // notes.
    std::string notes_text() const;

    bool operator==(const Release&) const = default;
};

// Receives (bytes done, bytes total) on the downloading thread; total is 0
// when the size is not known.
using ProgressFunction = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The feed address: the value of UPDATE_URL_ENV when it is set and not empty,
// else UPDATE_URL.
std::string update_url();

// A version text as numbers for comparing: blanks around it and every leading
// "v" or "V" are dropped, the rest is split at each "."; each piece gives the
// number formed by its leading digits (0 when it starts with none, so "10rc1"
// gives 10 and "rc1" 0; a number too large for 64 bits counts as the largest
// one), and trailing zeros are removed while more than one number remains.
// "v1.2", "1.2.0" and "1.2" all give {1, 2}; "" gives {0}.
std::vector<std::uint64_t> parse_version(std::string_view version);

// True when `candidate` is strictly greater than `current`, comparing the
// numbers of parse_version from the left; of two versions where one is a
// prefix of the other the shorter is smaller ("1.1.6.1" is newer than "1.1.6").
bool is_newer(std::string_view candidate, std::string_view current);

// What reading the feed gave: a release, or none and, when the feed arrived
// but was not believed, why.
struct FeedCheck {
    std::optional<Release> release;
    FeedRefusal refusal = FeedRefusal::none;
};

// Fetches the feed at `url` and its signature at signature_url(url), checks the
// signature and reads the feed. `timeout` applies to connecting and to every
// wait for data, FEED_TOTAL_TIME to the whole. Without a public key nothing is
// fetched (refusal no_key). No release on any failure: an address that is not
// https, no network, a time-out, an untrusted certificate, an HTTP error status
// for the feed, more than MAX_FEED_BYTES, a missing signature (an HTTP error
// status for it: not_signed), a signature that does not verify
// (bad_signature), a body that is not JSON in UTF-8, or a feed that does not
// describe a release (see detail::parse_feed). Never raises, never reports.
FeedCheck read_feed(const std::string& url = update_url(),
                    std::chrono::milliseconds timeout = FEED_TIMEOUT);

// read_feed's release alone.
std::optional<Release> fetch_latest(const std::string& url = update_url(),
                                    std::chrono::milliseconds timeout = FEED_TIMEOUT);

// read_feed, keeping the release only when it is newer than `current` (the
// refusal is kept either way).
FeedCheck look_for_update(const std::string& current = VERSION,
                          const std::string& url = update_url(),
                          std::chrono::milliseconds timeout = FEED_TIMEOUT);

// look_for_update's release alone.
std::optional<Release> check_for_update(const std::string& current = VERSION,
                                        const std::string& url = update_url(),
                                        std::chrono::milliseconds timeout = FEED_TIMEOUT);

// The signature's address: `feed_url` with SIGNATURE_SUFFIX added to its path,
// before any query or fragment.
std::string signature_url(std::string_view feed_url);

// Downloads the release's installer and verifies it; returns the path of the
// verified file. It goes into `target` (created with its parents when missing)
// or, when absent, into a new folder "kestrova-update-{random}" in the system's
// temporary folder, which is left in place for the installer to run from. The
// file is named after the last segment of the address's path, reduced to a
// plain file name (see detail::installer_file_name); an existing file of that
// name is replaced. `progress` is called after each piece written with the
// bytes done so far and the total: the response's Content-Length, else
// release.size, else 0. `timeout` applies to connecting and to every wait for
// data; `total_time` to the whole download.
//
// Throws, before anything is fetched or written, std::runtime_error NO_CHECKSUM
// when release.sha256 is empty or not 64 hexadecimal digits (either case), and
// std::runtime_error when release.url is not an https address. Network, TLS and
// HTTP failures throw std::runtime_error "Cannot download the installer: ..."
// with the reason, "... it took longer than {total_time}." among them; a file
// that cannot be made or written throws
// std::system_error (or std::filesystem::filesystem_error); a partly written
// file is left where it is. When the digest differs the file is deleted and
// std::runtime_error CHECKSUM_MISMATCH is thrown. An exception thrown by
// `progress` stops the download and reaches the caller unchanged.
//
// The body may not exceed release.size when the feed gave one, nor
// MAX_INSTALLER_BYTES: a release announcing more than MAX_INSTALLER_BYTES is
// refused before anything is fetched (std::runtime_error), and a response that
// announces or delivers more than allowed is stopped at once, its file deleted
// together with the folder download() made for it, and std::runtime_error
// LARGER_THAN_ANNOUNCED (or, without a size from the feed, a message naming the
// maximum) is thrown.
std::filesystem::path download(const Release& release,
                               const std::optional<std::filesystem::path>& target = std::nullopt,
                               const ProgressFunction& progress = {},
                               std::chrono::milliseconds timeout = DOWNLOAD_TIMEOUT,
                               std::chrono::milliseconds total_time = DOWNLOAD_TOTAL_TIME);

// True only where install() can replace this program: the Windows build run
// from the folder its installation made. Always false on other systems, where
// the download page is opened instead.
bool can_install_here();

// Starts the installer at `installer` detached, with the switches "/SILENT",
// "/NORESTART" and "/SP-", and "/RELAUNCH=1" when `relaunch` is true (the
// installer then starts the program again when it has finished), and returns at
// once; the caller ends the program next. Throws std::system_error when the
// installer cannot be started.
void install(const std::filesystem::path& installer, bool relaunch = true);

// Opens SITE_URL in the user's default web browser and returns at once. Throws
// std::system_error when no browser can be started.
void open_download_page();

namespace detail {

// The release a feed body describes, or absent when the body is not a JSON
// object in UTF-8 or does not describe one:
//   "version"   required; a string, or a number taken as its text
//   "url"       required; a string
//   "sha256"    a string, lower-cased
//   "size"      a whole number, or a string of digits; a fraction is cut off;
//               absent, null, 0 or "" give 0; anything else (a negative
//               number, other text) makes the feed unreadable
//   "published" a string
//   "notes"     an array (each element as text) or one string (one note);
//               absent, null, "" or [] give no notes
// An optional key that is null counts as absent; one of another JSON type
// makes the feed unreadable. Other keys are ignored.
std::optional<Release> parse_feed(std::string_view body);

// The name a downloaded installer is saved under: the last segment of the
// address's path (query and fragment left out), taken as it stands but reduced
// to a plain file name on every system: no "/" or "\\", no control characters,
// none of the characters Windows forbids in names (":" among them, which would
// name a drive or a data stream), no leading dots and no trailing dots or
// blanks. "installer.exe" when nothing is left.
std::string installer_file_name(std::string_view url);

// The public key a key text gives: 44 characters of base64 or 64 hexadecimal
// digits of a raw 32-byte Ed25519 key, blanks around it ignored. Absent for an
// empty text or anything else.
std::optional<std::array<unsigned char, 32>> parse_public_key(std::string_view text);

// True when `signature_text` (base64 of a 64-byte Ed25519 signature, blanks
// around it ignored) is the signature of exactly `body` by `public_key`.
// False for anything else, a signature that is not base64 included.
bool verify_signature(std::string_view body, std::string_view signature_text,
                      const std::array<unsigned char, 32>& public_key);

// Tests only: while set, this key text (see parse_public_key; an empty text
// for none) replaces the built-in KESTROVA_UPDATE_PUBLIC_KEY, so that a test
// can sign feeds with a key it made. Absent (the default) uses the built-in key.
void set_public_key(std::optional<std::string> key_text);

// Tests only: certificates (PEM) in this file are trusted by the requests made
// while it is set, on top of the system's store, so that a test can run its own
// HTTPS server. Absent (the default) trusts the system's store alone.
void set_extra_ca_file(std::optional<std::filesystem::path> file);

}  // namespace detail

}  // namespace kestrova::updater
