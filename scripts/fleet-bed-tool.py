#!/usr/bin/env python3
"""The fleet test bed's helpers (scripts/fleet-bed.sh runs them):

  fleet-bed-tool.py snapshot BED OUT          every workstation's files (drives only): name -> SHA-256
  fleet-bed-tool.py faults BED PLAN SECONDS   the faults of PLAN, while the first run lasts
  fleet-bed-tool.py check BED HOSTS INITIAL FIRST FINAL
                                              half installed and wrong workstations, as JSON
  fleet-bed-tool.py run REPORT SECONDS        one run's figures from the report callback's file
  fleet-bed-tool.py points SRC BIN TEMPLATE CODE WORK
                                              the points at which the test build kvhost-cuttable
                                              can be stopped in its apply, as JSON
  fleet-bed-tool.py records BED OUT           every workstation's log folder: cut short or not

Every loop is bounded in count and time, and stops by itself.
"""

import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time


def host_dirs(bed):
    hosts = os.path.join(bed, 'h')
    return [(name, os.path.join(hosts, name)) for name in sorted(os.listdir(hosts))]


def snapshot(bed, out):
    """host -> {path below drives/: SHA-256 of its bytes}; folders are not listed."""
    state = {}
    for name, d in host_dirs(bed):
        files = {}
        top = os.path.join(d, 'drives')
        for root, dirs, names in os.walk(top):
            dirs.sort()
            for n in sorted(names):
                p = os.path.join(root, n)
                with open(p, 'rb') as f:
                    files[os.path.relpath(p, top)] = hashlib.sha256(f.read()).hexdigest()
        state[name] = files
    with open(out, 'w') as f:
        json.dump(state, f)


def pids_of_kvhost(log_dir):
    """The kvhost processes installing with this log folder."""
    found = []
    for p in os.listdir('/proc'):
        if not p.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % p, 'rb') as f:
                argv = f.read().split(b'\0')
        except OSError:
            continue
        if argv and os.path.basename(argv[0]).startswith(b'kvhost') and log_dir.encode() in argv:
            found.append(int(p))
    return found


def children_of(pid):
    kids = []
    for p in os.listdir('/proc'):
        if not p.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % p) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid:
            kids.append(int(p))
    return kids


def faults(bed, plan_file, seconds):
    """Partitions at random moments; an sshd killed (its listener and sessions) once the host's
    installation runs. The plan names the hosts of each fault. (kvhost is killed by the test
    build the bed gives those workstations, at a point of its apply: no moment to catch.)"""
    with open(plan_file) as f:
        plan = json.load(f)
    seconds = float(seconds)
    rnd = random.Random(plan.get('seed', 1))
    start = time.monotonic()
    window = float(plan.get('window', seconds * 0.6))
    partition_at = dict((h, start + rnd.uniform(0.1, max(0.2, window))) for h in plan['partition'])
    kill_sshd = set(plan['kill_sshd'])

    def done(line):
        print('fault: ' + line, flush=True)

    deadline = start + seconds
    while time.monotonic() < deadline and (partition_at or kill_sshd):
        now = time.monotonic()
        for h, at in list(partition_at.items()):
            if now >= at:
                ns = plan['ns'][h]
                subprocess.run(['ip', 'netns', 'exec', ns, 'nft', '-f', '-'], check=False, input=(
                    'add table inet kvbed\n'
                    'add chain inet kvbed in { type filter hook input priority 0; policy drop; }\n'
                    'add chain inet kvbed out { type filter hook output priority 0; policy drop; }\n'
                    'add rule inet kvbed in iif lo accept\nadd rule inet kvbed out oif lo accept\n').encode())
                done('partitioned %s after %.1f s' % (h, now - start))
                del partition_at[h]
        for h in list(kill_sshd):
            log = os.path.join(bed, 'h', h, 'log')
            if os.path.isdir(os.path.join(log, 'view')) or pids_of_kvhost(log):
                listener = plan['sshd'][h]
                for pid in [listener] + children_of(listener):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                done('killed the sshd of %s after %.1f s, its installation running' % (h, now - start))
                kill_sshd.discard(h)
        time.sleep(0.002)
    for h in sorted(set(partition_at) | kill_sshd):
        print('fault: %s: not applied before the run ended' % h)


def tree_digests(top):
    out = {}
    for root, dirs, names in os.walk(top):
        for n in names:
            p = os.path.join(root, n)
            with open(p, 'rb') as f:
                out[os.path.relpath(p, top)] = hashlib.sha256(f.read()).hexdigest()
    return out


def under_way(state_dir, log_dir):
    """Whether the installation logged in log_dir was cut short during its apply: its registry
    entry made (the next installation on the tree completes it) and its manifest still saying
    pending."""
    registry = os.path.join(state_dir, 'kvhost', 'applying')
    try:
        entries = os.listdir(registry)
        with open(os.path.join(log_dir, 'manifest')) as f:
            pending = 'state\tpending\n' in f.read()
    except OSError:
        return False
    return pending and any(os.path.realpath(os.path.join(registry, e)) == os.path.realpath(log_dir)
                           for e in entries)


def points(src, bin_dir, template, code, work):
    """Each point N at which kvhost-cuttable (KVHOST_TEST_KILL_AT=N) ends itself in the apply of
    a workstation laid from template, installed with the profile and answers the collection's
    install module writes: whether the apply is then under way (a later installation completes
    it) and how many of the files it changes already are new. The points after the last one
    let the apply run through."""
    sys.path.insert(0, os.path.join(src, 'ansible'))
    from ansible_collections.kovrad.wlan.plugins.modules import install as module

    params = dict((k, v.get('default')) for k, v in module.ARGUMENT_SPEC.items())
    params.update(network_name='LABNET1', workstation_name='WS00001', country='Germany', laa='400000000001',
                  security_code=code, variables={'QIPIFILEDIR': 'C:\\KOVRAD', 'QIPISESSION': 'A'})

    class Params(object):
        def fail_json(self, **kw):
            raise SystemExit('the probe\'s profile: %s' % kw.get('msg'))

    found = []
    final = None
    for n in range(1, 200):
        w = os.path.join(work, 'probe')
        shutil.rmtree(w, ignore_errors=True)
        for d in ('home', 'state'):
            os.makedirs(os.path.join(w, d))
        shutil.copytree(template, os.path.join(w, 'drives'), symlinks=True)
        params['root'] = os.path.join(w, 'drives')
        m = Params()
        m.params = params
        scripts = module.answers_scripts(params)
        files = {'profile': module.profile_text(m), 'soft': module.script_text(scripts['kvsoft']),
                 'secu': module.script_text(scripts['kvsecu'])}
        for name, text in files.items():
            with open(os.path.join(w, name), 'w') as f:
                f.write(text)
        before = tree_digests(os.path.join(w, 'drives'))
        env = dict(os.environ, HOME=os.path.join(w, 'home'), XDG_STATE_HOME=os.path.join(w, 'state'),
                   KVHOST_TEST_KILL_AT=str(n))
        log = os.path.join(w, 'log')
        rc = subprocess.run([os.path.join(bin_dir, 'kvhost-cuttable'), 'install', os.path.join(w, 'profile'),
                             '--json', '--answers-file', 'kvsoft=' + os.path.join(w, 'soft'),
                             '--answers-file', 'kvsecu=' + os.path.join(w, 'secu'), '--log', log],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60).returncode
        now = tree_digests(os.path.join(w, 'drives'))
        changed = sorted(k for k in set(before) | set(now) if before.get(k) != now.get(k))
        if rc == 0:
            final = changed
            break
        if rc != -signal.SIGKILL:
            raise SystemExit('kvhost-cuttable ended with %d at point %d' % (rc, n))
        found.append({'point': n, 'under_way': under_way(os.path.join(w, 'state'), log), 'new': changed})
    shutil.rmtree(os.path.join(work, 'probe'), ignore_errors=True)
    if final is None:
        raise SystemExit('kvhost-cuttable never ran through its apply')
    for f in found:
        f['new'] = len([x for x in f['new'] if x in final])
    print(json.dumps({'files': len(final), 'points': found}))


def records(bed, out):
    """host -> whether its installation is cut short (under way, completed by the next one)."""
    state = {}
    for name, d in host_dirs(bed):
        state[name] = under_way(os.path.join(d, 'state'), os.path.join(d, 'log'))
    with open(out, 'w') as f:
        json.dump(state, f)


def check(bed, hosts_file, initial_file, first_file, final_file):
    """half_installed: workstations one of whose files, at the first or the final check, is
    neither what it was before nor what the installation leaves; wrong: those whose NET.CFG
    after the re-run is not what their variables ask."""
    with open(hosts_file) as f:
        hosts = json.load(f)
    states = []
    for p in (initial_file, first_file, final_file):
        with open(p) as f:
            states.append(json.load(f))
    initial, first, final = states
    half, wrong, cut, whole, unchanged = [], [], [], 0, 0
    for h, want in sorted(hosts.items()):
        # Whole means every file is the installation's; unchanged, every file as before.
        names = set(initial[h]) | set(first[h]) | set(final[h])
        old = [first[h].get(n) == initial[h].get(n) for n in names]
        new = [first[h].get(n) == final[h].get(n) for n in names]
        if not all(o or w for o, w in zip(old, new)):
            half.append(h)
        elif all(old):
            unchanged += 1
        elif all(new):
            whole += 1
        else:
            cut.append(h)  # each file old or new, whole: an apply cut short, which the re-run completed
        path = os.path.join(bed, 'h', h, 'drives', 'c', 'NETWARE', 'NET.CFG')
        with open(path, 'rb') as f:
            text = f.read().decode('latin-1').replace('\r', '')
        lines = [' '.join(line.split()) for line in text.split('\n')]
        def has(line):
            # 'country_code 49 *': the line's first words, whatever follows
            if line.endswith(' *'):
                return any(x.startswith(line[:-1]) for x in lines)
            return line in lines
        if not all(has(line) for line in want) or sum(1 for line in lines if line.startswith('Link Driver')) != 1:
            wrong.append(h)
    print(json.dumps({'half_installed': half, 'wrong': wrong, 'cut_short': cut, 'whole': whole,
                      'unchanged': unchanged}))


def why(row):
    status, message = row.get('status'), row.get('message') or ''
    if status == 'unreachable':
        # Lost while the module ran (its data could not be sent, the connection closed), or
        # never reached (refused, timed out, no route).
        if any(s in message for s in ('Data could not be sent', 'closed', 'Connection reset', 'Broken pipe')):
            return 'interrupted: the connection was lost during the installation (%s)' % message.split('. Make sure')[0]
        return 'unreachable: ' + message.split('\n')[0][:120]
    if 'ended by' in message:
        return 'interrupted: ' + message.split(':')[0]
    if row.get('answers_field') == 'security_code':
        return 'wrong code: ' + message
    return '%s: %s' % (status, message)


def run(report, seconds):
    with open(report) as f:
        rows = json.load(f)
    failed = [{'host': r['host'], 'why': why(r)} for r in rows if r['failed']]
    print(json.dumps({'changed': sum(1 for r in rows if r['changed'] and not r['failed']),
                      'ok': sum(1 for r in rows if not r['failed'] and r['status'] != 'not run'),
                      'failed': failed, 'seconds': round(float(seconds), 1)}))


if __name__ == '__main__':
    commands = {'snapshot': snapshot, 'faults': faults, 'check': check, 'run': run, 'points': points,
                'records': records}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
