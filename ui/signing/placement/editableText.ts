// The DOM side of the text box editor: an editable element whose content is the text with every word in
// an unbreakable span, so that the browser breaks lines only at whitespace, as the text box raster does.
// Browsers otherwise also break after hyphens, the maqaf and other marks, and the saved copy would then
// show other lines than the screen.

type Piece = { node: Node; text: string }

const wordClass = 'stamp-word'
const endMarker = 'data-end'

/** The element's content as text pieces in order: text nodes, and line breaks for <br> and blocks. */
function pieces(root: HTMLElement): Piece[] {
  const out: Piece[] = []
  const visit = (parent: Node) => {
    for (const child of Array.from(parent.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) {
        out.push({ node: child, text: (child as Text).data })
      } else if (child instanceof HTMLBRElement) {
        out.push({ node: child, text: '\n' })
      } else if (child instanceof HTMLElement) {
        // A block the browser made for a new line starts one.
        const block = child.tagName === 'DIV' || child.tagName === 'P'
        if (block && out.length > 0 && !out[out.length - 1].text.endsWith('\n')) out.push({ node: child, text: '\n' })
        visit(child)
      }
    }
  }
  visit(root)
  // A <br> at the very end only holds an empty last line open; it adds no text.
  const last = out[out.length - 1]
  if (last && last.node instanceof HTMLBRElement) out.pop()
  return out
}

export function readText(root: HTMLElement): string {
  return pieces(root).map((piece) => piece.text).join('')
}

/** Where a piece begins, as a boundary point. */
function startOf(piece: Piece): [Node, number] {
  if (piece.node.nodeType === Node.TEXT_NODE) return [piece.node, 0]
  const parent = piece.node.parentNode!
  return [parent, Array.prototype.indexOf.call(parent.childNodes, piece.node)]
}

/** The text offset of a boundary point inside `root`. */
export function textOffset(root: HTMLElement, node: Node, offset: number): number {
  const point = document.createRange()
  point.setStart(node, offset)
  let total = 0
  for (const piece of pieces(root)) {
    if (piece.node === node && node.nodeType === Node.TEXT_NODE) return total + offset
    const [start, at] = startOf(piece)
    if (point.comparePoint(start, at) >= 0) return total
    total += piece.text.length
  }
  return total
}

/** The selection inside `root` as text offsets, or null when the selection is elsewhere. */
export function selectionOffsets(root: HTMLElement): { start: number; end: number } | null {
  const selection = root.ownerDocument.getSelection()
  if (!selection || selection.rangeCount === 0) return null
  const range = selection.getRangeAt(0)
  if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return null
  return { start: textOffset(root, range.startContainer, range.startOffset), end: textOffset(root, range.endContainer, range.endOffset) }
}

/** The boundary point of a text offset. */
function pointAt(root: HTMLElement, offset: number): [Node, number] {
  let total = 0
  for (const piece of pieces(root)) {
    if (piece.node.nodeType === Node.TEXT_NODE && offset <= total + piece.text.length) return [piece.node, offset - total]
    if (piece.node.nodeType !== Node.TEXT_NODE && offset <= total) return startOf(piece)
    total += piece.text.length
  }
  // The end: before the <br> that holds an empty last line open, if there is one.
  const end = root.querySelector(`br[${endMarker}]`)
  return end ? [root, Array.prototype.indexOf.call(root.childNodes, end)] : [root, root.childNodes.length]
}

export function setSelectionOffsets(root: HTMLElement, start: number, end = start): void {
  const selection = root.ownerDocument.getSelection()
  if (!selection) return
  const range = document.createRange()
  range.setStart(...pointAt(root, start))
  range.setEnd(...pointAt(root, end))
  selection.removeAllRanges()
  selection.addRange(range)
}

/**
 * Fills `root` with `text`: whitespace as plain text, each word in a span that does not break, except
 * words wider than the box (`breakable`), which the screen breaks and the saved copy cuts off.
 */
export function renderText(root: HTMLElement, text: string, breakable: (word: string) => boolean): void {
  const doc = root.ownerDocument
  const nodes: Node[] = []
  for (const run of text.match(/\s+|\S+/g) ?? []) {
    if (/^\s/.test(run)) {
      nodes.push(doc.createTextNode(run))
    } else {
      const word = doc.createElement('span')
      word.className = breakable(run) ? `${wordClass} is-long` : wordClass
      word.textContent = run
      nodes.push(word)
    }
  }
  // A final line feed starts a line that would otherwise not show.
  if (text.endsWith('\n')) {
    const end = doc.createElement('br')
    end.setAttribute(endMarker, '')
    nodes.push(end)
  }
  root.replaceChildren(...nodes)
}

/** Whether `root` already shows `text` the way renderText would. */
export function showsText(root: HTMLElement, text: string, breakable: (word: string) => boolean): boolean {
  const runs = text.match(/\s+|\S+/g) ?? []
  const children = Array.from(root.childNodes)
  const expected = runs.length + (text.endsWith('\n') ? 1 : 0)
  if (children.length !== expected) return false
  return runs.every((run, i) => {
    const child = children[i]
    if (/^\s/.test(run)) return child.nodeType === Node.TEXT_NODE && (child as Text).data === run
    return (
      child instanceof HTMLSpanElement &&
      child.childNodes.length === 1 &&
      child.firstChild!.nodeType === Node.TEXT_NODE &&
      child.textContent === run &&
      child.classList.contains('is-long') === breakable(run)
    )
  })
}
