// Debian's Chromium, as every Chromium-based test launches it (no browser downloads on this machine).
// In a UTF-8 locale whatever the machine's: under the C locale Chromium cannot name a download
// "contract - חתום.pdf" and calls it "download".
export const chromiumLaunchOptions = {
  executablePath: '/usr/bin/chromium',
  env: { ...process.env, LC_ALL: 'C.UTF-8' },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
}
