// The ZIP archive of exported pages: entries stored as they are (pictures are compressed already),
// names in UTF-8, and each entry declared as a regular Unix file (rw-r--r--), so that common tools
// (Debian's unzip among them) honour the UTF-8 names instead of reading them as an MS-DOS code page.
import { zipSync, type Zippable } from 'fflate'

const UNIX = 3
const REGULAR_FILE = 0o100644

export function storedZip(entries: readonly { name: string; bytes: Uint8Array }[], mtime: Date): Uint8Array {
  const files: Zippable = {}
  for (const { name, bytes } of entries) {
    files[name] = [bytes, { level: 0, mtime, os: UNIX, attrs: REGULAR_FILE << 16 }]
  }
  return zipSync(files)
}
