#!/bin/sh
# Sets up the Tarvik Kestrova virtual printer on Linux: the CUPS queue
# "Tarvik_Kestrova", whose jobs arrive as PDF files in the spool folder where
# the print agent picks them up.
#
#   sudo packaging/linux/install_printer.sh [--spool FOLDER] [--backend-dir FOLDER]
#   sudo packaging/linux/install_printer.sh --remove [--backend-dir FOLDER]
#
#   --spool FOLDER        where jobs arrive (default /var/spool/tarvik-kestrova;
#                         the program finds that one by itself, any other needs
#                         KESTROVA_SPOOL)
#   --backend-dir FOLDER  the CUPS server's backend folder (default
#                         /usr/lib/cups/backend)
#   --remove              deletes the queue and the backend; the spool folder and
#                         its jobs are kept
#
# CUPS_SERVER, when set, names the CUPS server to configure (for example a
# private test server's socket); otherwise the machine's own server is used.
# Must run as root: CUPS only runs backends owned by root.
set -eu

queue=Tarvik_Kestrova
spool=/var/spool/tarvik-kestrova
backend_dir=/usr/lib/cups/backend
remove=no
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "install_printer.sh: $*" >&2
    exit 1
}

while [ $# -gt 0 ]; do
    case $1 in
        --spool) [ $# -ge 2 ] || fail "--spool needs a folder"; spool=$2; shift 2 ;;
        --backend-dir) [ $# -ge 2 ] || fail "--backend-dir needs a folder"; backend_dir=$2; shift 2 ;;
        --remove) remove=yes; shift ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) fail "unknown argument: $1 (see --help)" ;;
    esac
done

[ "$(id -u)" -eq 0 ] || fail "must run as root (use sudo)"
command -v lpadmin >/dev/null 2>&1 || fail "lpadmin not found; install the Debian packages cups and cups-client"
[ -d "$backend_dir" ] || fail "CUPS backend folder $backend_dir not found; is CUPS installed?"

if [ "$remove" = yes ]; then
    lpadmin -x "$queue" 2>/dev/null || true
    rm -f "$backend_dir/tarvik-kestrova"
    echo "Removed the printer $queue (jobs in its spool folder are kept)."
    exit 0
fi

# The folder travels in the device URI, which must stay a plain path.
case $spool in
    /*) ;;
    *) fail "the spool folder must be an absolute path: $spool" ;;
esac
case $spool in
    *[!A-Za-z0-9._/-]*) fail "the spool folder may only hold letters, digits and . _ / -: $spool" ;;
esac

# CUPS runs a backend only when root owns it and nobody else may write it;
# mode 0700 makes it run as root, so it can write wherever the folder is.
install -o root -g root -m 0700 "$here/tarvik-kestrova-backend" "$backend_dir/tarvik-kestrova"

# Every user's print agent renames jobs out of this folder and keeps its lock
# and the "received" folder in it, so everybody may write here.
mkdir -p "$spool"
chmod 0777 "$spool"

# lpadmin warns that PPD files are deprecated; only its failure is shown.
if ! out=$(lpadmin -p "$queue" -E -v "tarvik-kestrova:$spool" -P "$here/tarvik-kestrova.ppd" \
    -D "Tarvik Kestrova" -L "PDF jobs for the print agent" \
    -o printer-error-policy=abort-job -o printer-is-shared=false 2>&1); then
    fail "lpadmin could not create the queue $queue: $out"
fi

echo "Installed the printer $queue; its jobs arrive in $spool."
