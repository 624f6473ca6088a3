// Which files count as PDFs when they arrive without a dialog (dropped, handed over at launch).

/** A dropped file is a PDF by its name (".pdf", any case) or by its media type. */
export function isPdfFile(file: { name: string; type: string }): boolean {
  return file.name.toLowerCase().endsWith('.pdf') || file.type === 'application/pdf'
}

/** Of a list of launch paths only the first PDF is opened; none when the list has no PDF. */
export function firstPdfPath(paths: readonly string[]): string | null {
  return paths.find((path) => path.toLowerCase().endsWith('.pdf')) ?? null
}
