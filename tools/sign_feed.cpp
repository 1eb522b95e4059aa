// kestrova-sign-feed: makes the key pair that vouches for update feeds and signs
// a feed before it is published. See usage() and the README's release steps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/updater/updater.hpp"
#include "feed_signing.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = kestrova::updater;

// Usage errors and an unparsable public key return 2; a failed check, a refused feed or any
// exception returns 1.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void usage(std::ostream& out) {
    out << "usage:\n"
           "  kestrova-sign-feed new-key KEY_FILE\n"
           "      makes a key pair, writes the private key to KEY_FILE (a new file, mode 0600)\n"
           "      and prints the public key for the CMake setting KESTROVA_UPDATE_PUBLIC_KEY\n"
           "  kestrova-sign-feed public-key KEY_FILE\n"
           "      prints the public key of the private key in KEY_FILE\n"
           "  kestrova-sign-feed sign KEY_FILE FEED\n"
           "      checks that FEED describes a release and writes its signature to FEED.sig\n"
           "  kestrova-sign-feed verify PUBLIC_KEY FEED\n"
           "      checks FEED.sig against FEED as the program will (exit status 0 when it fits)\n";
}

// Reads the file byte for byte, so what is signed or verified is exactly the file's content. errno
// gives the system's reason when opening fails.
std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    return text.str();
}

// Writes `text` to a new file only this user can read; never over an existing
// file or through a link, so a key is not lost or handed elsewhere.
void write_new_private(const fs::path& path, const std::string& text) {
    // O_EXCL fails if the file already exists and O_NOFOLLOW fails if the last component is a
    // symbolic link. The umask can only remove bits from 0600.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot make " + path.string());
    std::size_t done = 0;
    while (done < text.size()) {
        // write may store fewer bytes than asked, so the loop continues from `done` until all
        // bytes are written.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero return also counts as failure, so the loop cannot spin forever. errno is saved
        // before close and unlink can change it. The partial file is removed so that a rerun is
        // not refused by O_EXCL.
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw std::system_error(error, std::generic_category(),
                                    "cannot write " + path.string());
        }
        done += static_cast<std::size_t>(n);
    }
    // A failed close is reported but the file is left in place.
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
}

// Replaces `path` with `text` through a temporary name beside it.
void write_replacing(const fs::path& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays in one directory and replaces
    // the signature in one step. A reader sees either the old signature or the new one. fs::rename
    // throws on failure, and main reports it.
    fs::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

// The suffix is appended to the full file name, extension included, not substituted for it.
fs::path signature_file(const fs::path& feed) {
    fs::path signature = feed;
    signature += updater::SIGNATURE_SUFFIX;
    return signature;
}

// Dispatches on the subcommand and an exact argument count. Any other combination prints usage and
// returns EXIT_USAGE.
int run(const std::vector<std::string>& args) {
    namespace signing = kestrova::feed_signing;
    if (args.size() == 2 && args[0] == "new-key") {
        const signing::KeyPair pair = signing::make_key_pair();
        // The key file is written before the public key is printed, so nothing is printed when the
        // file cannot be made. Only the public key goes to stdout, so it can be captured on its
        // own.
        write_new_private(args[1], pair.private_pem);
        std::cerr << "The private key is in " << args[1]
                  << ": keep it secret and out of the repository. The public key follows.\n";
        std::cout << pair.public_base64 << '\n';
        return EXIT_OK;
    }
    if (args.size() == 2 && args[0] == "public-key") {
        std::cout << signing::public_key_of(read_whole(args[1])) << '\n';
        return EXIT_OK;
    }
    if (args.size() == 3 && args[0] == "sign") {
        const std::string key = read_whole(args[1]);
        const std::string feed = read_whole(args[2]);
        // A feed that parse_feed rejects is never signed, and no signature file is written.
        if (!updater::detail::parse_feed(feed)) {
            std::cerr << "kestrova-sign-feed: " << args[2]
                      << " describes no release the program can read (\"version\" and \"url\" "
                         "are required); nothing was signed\n";
            return EXIT_FAILED;
        }
        // Signs the exact bytes read, trailing newline and all, so editing the feed afterwards
        // breaks verification.
        const std::string signature = signing::sign(key, feed);
        // The same check the program makes, so that what is published is known to pass.
        const auto public_key = updater::detail::parse_public_key(signing::public_key_of(key));
        if (!public_key || !updater::detail::verify_signature(feed, signature, *public_key))
            throw std::runtime_error("the signature just made does not verify");
        write_replacing(signature_file(args[2]), signature + "\n");
        std::cerr << "Signed " << args[2] << " into " << signature_file(args[2]).string() << '\n';
        return EXIT_OK;
    }
    if (args.size() == 3 && args[0] == "verify") {
        const auto public_key = updater::detail::parse_public_key(args[1]);
        if (!public_key) {
            std::cerr << "kestrova-sign-feed: the public key is not 32 bytes in base64 or hex\n";
            return EXIT_USAGE;
        }
        const std::string feed = read_whole(args[2]);
        // A missing signature file throws from read_whole, and main turns that into exit status 1.
        const std::string signature = read_whole(signature_file(args[2]));
        if (!updater::detail::verify_signature(feed, signature, *public_key)) {
            std::cerr << "kestrova-sign-feed: the signature does not fit " << args[2]
                      << " and this key\n";
            return EXIT_FAILED;
        }
        std::cerr << "The signature fits.\n";
        return EXIT_OK;
    }
    usage(std::cerr);
    return EXIT_USAGE;
}

}  // namespace

// The program name is dropped from argv. Any exception from OpenSSL, the filesystem or a system
// call ends up here, is printed with the tool's name and returns EXIT_FAILED.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "kestrova-sign-feed: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}
