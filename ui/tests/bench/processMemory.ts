// Memory figures for the benchmarks, read from /proc on the Node side.
import { readFileSync, readdirSync } from 'node:fs'

// Resident memory of every process started below this one (the browser and its helpers).
export function descendantsRss(): { total: number; largest: number } {
  const parents = new Map<number, number>()
  const rss = new Map<number, number>()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8')
      parents.set(Number(entry), Number(/^PPid:\s+(\d+)/m.exec(status)?.[1] ?? 0))
      rss.set(Number(entry), Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) * 1024)
    } catch {
      // The process ended meanwhile.
    }
  }
  const isDescendant = (pid: number): boolean => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true
    return false
  }
  let total = 0
  let largest = 0
  for (const [pid, bytes] of rss) {
    if (!isDescendant(pid)) continue
    total += bytes
    largest = Math.max(largest, bytes)
  }
  return { total, largest }
}
