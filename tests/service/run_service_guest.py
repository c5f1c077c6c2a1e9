#!/usr/bin/env python3
"""Boots a Debian 12 guest with systemd in the emulated PC, installs the three
packages there and checks the recorder's service as a site runs it.

The guest's root file system comes from debootstrap, from the Debian archive
apt uses here, with the guest's own kernel (linux-image-amd64) and every
package the three .debs depend on, so that they install without a network;
the tree is kept in --cache and made again only when that list changes.
Into a copy go the .debs, a later version of adc8 (the same package with a
higher version, for the upgrade), the README's commands that set up the
instance line1 and its broker's password file, and guest_checks.sh, which a unit runs once the guest is up;
the guest powers off after it. The emulator runs without acceleration.

Needs root (debootstrap, and the guest's files owned by root), debootstrap,
mkfs.ext4 and qemu-system-x86_64.

Exit status: 0 when every check in the guest passed, 1 when one failed or the
guest did not end, 2 when something it needs cannot be had.
"""

import argparse
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

SUITE = "bookworm"
# systemd as init, the guest's own kernel; the rest come from the .debs.
BASE_PACKAGES = ["systemd-sysv", "linux-image-amd64"]
GUEST_TIMEOUT_S = 900
HERE = os.path.dirname(os.path.abspath(__file__))

CHECKS_UNIT = """[Unit]
Description=adc8 service checks
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/bin/bash /root/adc8-test/guest_checks.sh
StandardOutput=tty
StandardError=tty
TTYPath=/dev/ttyS0
TimeoutStartSec=%d
ExecStopPost=/bin/systemctl poweroff --no-block

[Install]
WantedBy=multi-user.target
""" % (GUEST_TIMEOUT_S - 60)


class Unavailable(Exception):
    """Something the guest needs cannot be had on this machine."""


def run(cmd, **kw):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if done.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(cmd), done.stdout[-3000:]))
    return done.stdout


def debian_mirror():
    """The Debian archive apt uses here for the suite's main component."""
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            for stanza in f.read().split("\n\n"):
                fields = dict(re.findall(r"^(\w[\w-]*):\s*(.*)$", stanza, re.M))
                if SUITE in fields.get("Suites", "").split() and "main" in fields.get("Components", "").split():
                    return fields["URIs"].split()[0]
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        if os.path.isfile(path):
            with open(path) as f:
                for line in f:
                    m = re.match(r"deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+%s\s+.*\bmain\b" % SUITE, line)
                    if m:
                        return m.group(1)
    return "http://deb.debian.org/debian"


def find_debs(folder):
    debs = {}
    for name in ("adc8", "libhwport1", "libhwport-dev"):
        found = glob.glob(os.path.join(folder, name + "_*.deb"))
        if len(found) != 1:
            raise Unavailable("%s holds %d packages %s_*.deb, not one" % (folder, len(found), name))
        debs[name] = found[0]
    return debs


def dependencies(debs):
    """The packages the .debs depend on, outside the three (the first of
    alternatives, without versions)."""
    names = set()
    for deb in debs.values():
        for field in ("Pre-Depends", "Depends"):
            text = run(["dpkg-deb", "-f", deb, field]).strip()
            for item in filter(None, (i.strip() for i in text.split(","))):
                names.add(re.split(r"[\s(:|]", item.split("|")[0].strip())[0])
    return sorted(names - set(debs))


def root_tree(cache, mirror, packages):
    """The debootstrapped tree for this list of packages, made once."""
    key = hashlib.sha256(("%s %s %s" % (SUITE, mirror, " ".join(packages))).encode()).hexdigest()[:16]
    tree = os.path.join(cache, "rootfs-" + key)
    if os.path.isfile(os.path.join(tree, ".complete")):
        return tree, 0.0
    for old in glob.glob(os.path.join(cache, "rootfs-*")):
        shutil.rmtree(old, ignore_errors=True)
    os.makedirs(cache, exist_ok=True)
    started = time.monotonic()
    part = tree + ".part"
    shutil.rmtree(part, ignore_errors=True)
    run(["debootstrap", "--variant=minbase", "--include=" + ",".join(packages), SUITE, part, mirror])
    # No login on the console, no apt timers: the checks alone use the serial line.
    masked = ["serial-getty@ttyS0.service", "getty@tty1.service", "apt-daily.timer", "apt-daily-upgrade.timer"]
    for unit in masked:
        link = os.path.join(part, "etc/systemd/system", unit)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink("/dev/null", link)
    with open(os.path.join(part, "etc/fstab"), "w") as f:
        f.write("/dev/vda / ext4 rw,errors=remount-ro 0 1\n")
    with open(os.path.join(part, "etc/hostname"), "w") as f:
        f.write("guest\n")
    open(os.path.join(part, ".complete"), "w").close()
    os.rename(part, tree)
    return tree, time.monotonic() - started


def upgraded_deb(deb, work):
    """adc8 again with a higher version: the upgrade replaces every file."""
    unpacked = os.path.join(work, "upgrade-tree")
    shutil.rmtree(unpacked, ignore_errors=True)
    run(["dpkg-deb", "-R", deb, unpacked])
    control = os.path.join(unpacked, "DEBIAN", "control")
    with open(control) as f:
        text = f.read()
    version = re.search(r"^Version: (\S+)$", text, re.M).group(1) + "+upgrade1"
    with open(control, "w") as f:
        f.write(re.sub(r"^Version: \S+$", "Version: " + version, text, flags=re.M))
    out = os.path.join(work, "upgrade")
    os.makedirs(out, exist_ok=True)
    for old in glob.glob(os.path.join(out, "*.deb")):
        os.remove(old)
    path = os.path.join(out, "adc8_%s_amd64.deb" % version)
    run(["dpkg-deb", "-b", unpacked, path])
    shutil.rmtree(unpacked)
    return path


def readme_service_commands(readme):
    """The blocks of commands under the README's "As a service": the
    instance's set-up, then the broker's password file."""
    with open(readme) as f:
        text = f.read()
    section = text.split("### As a service", 1)[1].split("\n## ", 1)[0]
    blocks = [[]]
    for line in section.splitlines():
        if line.startswith("    "):
            blocks[-1].append(line[4:])
        elif blocks[-1] and line.strip():
            blocks.append([])
    blocks = ["\n".join(block) + "\n" for block in blocks if block]
    if len(blocks) < 2:
        raise RuntimeError("%s: not two blocks of commands under 'As a service'" % readme)
    return blocks


def guest_image(tree, work, debs, upgrade, readme):
    rootfs = os.path.join(work, "rootfs")
    if os.path.exists(rootfs):
        shutil.rmtree(rootfs)
    run(["cp", "-a", tree, rootfs])
    test = os.path.join(rootfs, "root/adc8-test")
    os.makedirs(os.path.join(test, "debs"))
    for deb in debs.values():
        shutil.copy(deb, os.path.join(test, "debs"))
    shutil.copytree(os.path.dirname(upgrade), os.path.join(test, "upgrade"))
    shutil.copy(os.path.join(HERE, "guest_checks.sh"), test)
    for name, commands in zip(("readme-service.sh", "readme-password.sh"), readme_service_commands(readme)):
        with open(os.path.join(test, name), "w") as f:
            f.write(commands)
    with open(os.path.join(rootfs, "etc/systemd/system/adc8-service-checks.service"), "w") as f:
        f.write(CHECKS_UNIT)
    os.symlink("/etc/systemd/system/adc8-service-checks.service",
               os.path.join(rootfs, "etc/systemd/system/multi-user.target.wants/adc8-service-checks.service"))
    kernel = sorted(glob.glob(os.path.join(rootfs, "boot/vmlinuz-*")))[-1]
    initrd = sorted(glob.glob(os.path.join(rootfs, "boot/initrd.img-*")))[-1]
    boot = {}
    for name, path in (("kernel", kernel), ("initrd", initrd)):
        boot[name] = os.path.join(work, name)
        shutil.copy(path, boot[name])
    image = os.path.join(work, "root.ext4")
    if os.path.exists(image):
        os.remove(image)
    with open(image, "wb") as f:
        f.truncate(3 << 30)
    run(["mkfs.ext4", "-q", "-F", "-L", "root", "-d", rootfs, image])
    shutil.rmtree(rootfs)
    return image, boot["kernel"], boot["initrd"]


def boot(image, kernel, initrd, serial_path):
    cmd = ["qemu-system-x86_64", "-accel", "tcg", "-M", "pc", "-m", "1024", "-smp", "2", "-nodefaults",
           "-no-reboot", "-display", "none", "-serial", "stdio",
           "-kernel", kernel, "-initrd", initrd,
           "-drive", "file=%s,format=raw,if=virtio" % image,
           "-append", "root=/dev/vda rw console=ttyS0 quiet systemd.show_status=false panic=-1"]
    started = time.monotonic()
    lines = []
    with open(serial_path, "w") as serial, subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                                            stderr=subprocess.STDOUT) as guest:
        try:
            for raw in guest.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                serial.write(line + "\n")
                if re.match(r"(ok   |FAIL |rating |guest: )", line):
                    print("  " + line, flush=True)
                    lines.append(line)
                if time.monotonic() - started > GUEST_TIMEOUT_S:
                    guest.kill()
                    break
        finally:
            if guest.poll() is None:
                guest.kill()
    return lines, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--debs", required=True, help="the folder with the three .debs dpkg-buildpackage made")
    parser.add_argument("--cache", required=True, help="where the debootstrapped tree is kept between runs")
    parser.add_argument("--work", required=True, help="the guest's disk image and serial output")
    parser.add_argument("--readme", default=os.path.join(HERE, "..", "..", "README.md"))
    args = parser.parse_args()
    try:
        if os.geteuid() != 0:
            raise Unavailable("needs root (debootstrap, and the guest's files owned by root)")
        for tool in ("debootstrap", "mkfs.ext4", "qemu-system-x86_64", "dpkg-deb"):
            if not shutil.which(tool):
                raise Unavailable("%s is not installed" % tool)
        debs = find_debs(args.debs)
        mirror = debian_mirror()
        packages = sorted(set(BASE_PACKAGES + dependencies(debs)))
        tree, seconds = root_tree(os.path.abspath(args.cache), mirror, packages)
    except (Unavailable, RuntimeError) as e:
        print("FAIL the guest cannot be had: %s" % e)
        return 2
    print("guest tree: %s (%s)" % (tree, "made in %.0f s from %s" % (seconds, mirror) if seconds else "cached"))
    os.makedirs(args.work, exist_ok=True)
    upgrade = upgraded_deb(debs["adc8"], args.work)
    image, kernel, initrd = guest_image(tree, args.work, debs, upgrade, args.readme)
    lines, seconds = boot(image, kernel, initrd, os.path.join(args.work, "serial.txt"))
    print("the guest ran %.0f s" % seconds)
    os.remove(image)
    end = [l for l in lines if re.match(r"guest: \d+ checks failed", l)]
    if not end:
        print("FAIL the guest did not finish its checks (see %s)" % os.path.join(args.work, "serial.txt"))
        return 1
    failed = int(end[-1].split()[1])
    print("service guest: all checks passed" if failed == 0 else "service guest: %d checks failed" % failed)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
