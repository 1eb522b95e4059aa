#!/bin/sh
# Sets up the Tarvik Kestrova virtual printer on Linux: the CUPS queue
# "Tarvik_Kestrova", whose jobs arrive as PDF files in the spool folder of the
# user who printed them, <spool>/<user>/ (that user's own, mode 0700), where
# the user's print agent picks them up. The spool folder itself is root's
# (0755); only the queue's backend writes into it.
#
# A spool folder of an earlier version, shared by every user (mode 0777), is
# made root's again: jobs in it that belong to a user move into that user's
# folder, jobs of unknown owners (the queue's own, written as root) move to
# its ".unclaimed" folder, with a note, and links and lock files are removed.
#
#   sudo packaging/linux/install_printer.sh [--spool FOLDER] [--backend-dir FOLDER]
#   sudo packaging/linux/install_printer.sh --remove [--backend-dir FOLDER]
#
#   --spool FOLDER        where the users' folders are (default
#                         /var/spool/tarvik-kestrova; the program finds the
#                         user's folder there by itself, any other needs
#                         KESTROVA_SPOOL=FOLDER/<user>)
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
        -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# The folders the backend relies on: root's own spool folder, its private
# staging folder, and one private folder per user.
is_private_folder() {  # folder uid
    [ -n "$(find "$1" -maxdepth 0 -type d -uid "$2" ! -perm /022 2>/dev/null)" ]
}

unclaimed=$spool/.unclaimed
# Moves $1 (never following it) into the unclaimed folder under a free name.
set_aside() {
    if [ ! -d "$unclaimed" ]; then
        mkdir -m 0700 -- "$unclaimed"
        cat >"$unclaimed/README.txt" <<NOTE
These files were in the shared spool folder of an earlier Tarvik Kestrova
printer, and their owner could not be told (print jobs were stored as root).
To have one checked, its owner copies it into their own spool folder,
$spool/<user name>/, for example with: kestrova --submit <file>.
NOTE
        echo "Files of unknown owners were set aside in $unclaimed (see README.txt there)."
    fi
    base=${1##*/}
    target=$unclaimed/$base
    n=1
    while [ -e "$target" ] || [ -L "$target" ]; do
        n=$((n + 1))
        target="$unclaimed/$base ($n)"
    done
    mv -T -- "$1" "$target"
}

# The user's folder, made when missing; one that is not the user's own and
# private (planted in a shared folder, say) is set aside first.
user_folder() {  # name uid gid
    dir=$spool/$1
    if { [ -e "$dir" ] || [ -L "$dir" ]; } && ! is_private_folder "$dir" "$2"; then
        set_aside "$dir"
    fi
    if [ ! -e "$dir" ]; then
        mkdir -m 0700 -- "$dir"
        chown -- "$2:$3" "$dir"
    fi
}

# A local account's uid and gid by its name, or nothing.
account() {
    case $1 in '' | .* | -* | *[!A-Za-z0-9._@-]*) return 1 ;; esac
    pw=$(getent passwd "$1") || return 1
    [ "${pw%%:*}" = "$1" ] || return 1
    pw=${pw#*:}; pw=${pw#*:}
    echo "${pw%%:*} $(echo "${pw#*:}" | cut -d: -f1)"
}

if [ -L "$spool" ]; then
    fail "the spool folder $spool is a symbolic link; remove it first"
fi
mkdir -p -m 0755 -- "$spool"
# From here on nobody else can add, rename or remove anything in it.
chown root:root -- "$spool"
chmod 0755 -- "$spool"
mkdir -p -m 0700 -- "$spool/.staging"
chown root:root -- "$spool/.staging"
chmod 0700 -- "$spool/.staging"

# What an earlier, shared spool folder left.
for entry in "$spool"/* "$spool"/.[!.]* "$spool"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    case $name in .staging | .unclaimed) continue ;; esac
    if [ -L "$entry" ]; then
        rm -f -- "$entry"
        continue
    fi
    if [ -d "$entry" ]; then
        ids=$(account "$name") && is_private_folder "$entry" "${ids%% *}" && continue  # a user's folder
        if [ "$name" = received ]; then
            # The shared agent's claimed jobs: its owner's, when known.
            owner=$(stat -c %U -- "$entry")
            if [ "$owner" != root ] && ids=$(account "$owner") && [ ! -e "$spool/$owner/received" ]; then
                user_folder "$owner" ${ids}
                mv -T -- "$entry" "$spool/$owner/received"
                continue
            fi
        fi
        set_aside "$entry"
        continue
    fi
    case $name in
        agent.lock | .job-*.part) rm -f -- "$entry"; continue ;;
    esac
    owner=$(stat -c %U -- "$entry")
    if [ -f "$entry" ] && [ "$owner" != root ] && ids=$(account "$owner"); then
        user_folder "$owner" ${ids}
        if [ ! -e "$spool/$owner/$name" ] && mv -T -- "$entry" "$spool/$owner/$name"; then
            echo "Moved $name to $spool/$owner/."
            continue
        fi
    fi
    set_aside "$entry"
done

# A folder for every person with a login, so that their agents have one to
# watch before their first print (the backend makes the others when needed).
getent passwd | while IFS=: read -r name _ uid gid _ _ shell; do
    case $uid in '' | *[!0-9]*) continue ;; esac
    [ "$uid" -ge 1000 ] && [ "$uid" -lt 60000 ] || continue
    case $shell in */nologin | */false | '') continue ;; esac
    account "$name" >/dev/null || continue
    [ -e "$spool/$name" ] || user_folder "$name" "$uid" "$gid"
done

# Jobs go to the folder of the user the scheduler names as their owner, so the
# owner must be proven, not just claimed ("lp -U someone"): the scheduler's
# stock "authenticated" policy makes every job's sender authenticate (a local
# user's own programs do so without a password, by the socket's peer
# credentials); the scheduler refuses a policy it does not have. lpadmin warns that PPD files are deprecated; only its failure
# is shown.
if ! out=$(lpadmin -p "$queue" -E -v "tarvik-kestrova:$spool" -P "$here/tarvik-kestrova.ppd" \
    -D "Tarvik Kestrova" -L "PDF jobs for the print agent" \
    -o printer-error-policy=abort-job -o printer-is-shared=false \
    -o printer-op-policy=authenticated 2>&1); then
    lpadmin -x "$queue" 2>/dev/null || true
    fail "lpadmin could not create the queue $queue: $out (the queue needs the operation policy \"authenticated\" of the stock cupsd.conf)"
fi

echo "Installed the printer $queue; each user's jobs arrive in $spool/<user>."
