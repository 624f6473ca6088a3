// The processes of a test or benchmark, read from /proc.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

/** The ids of the processes running the executable file at `path`, lowest first. */
export function processesOf(path) {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === path;
    } catch {
      return false; // gone, or not ours
    }
  }).map(Number).sort((a, b) => a - b);
}

let ticksPerSecond = 0;

/** When process `pid` started, in milliseconds since 1970 (to the clock tick, 10 ms here). */
export function processStartEpochMs(pid) {
  ticksPerSecond ||= Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startTicks / ticksPerSecond) * 1000;
}

/**
 * The processes below process `root` (its children, theirs, and so on), each with its id, name and
 * the text of its /proc status.
 */
export function processesBelow(root) {
  const all = [];
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      const pid = Number(entry);
      parents.set(pid, Number(/^PPid:\s+(\d+)/m.exec(status)?.[1] ?? 0));
      all.push({ pid, name: /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '', status });
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return all.filter(({ pid }) => below(pid));
}
