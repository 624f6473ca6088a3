// Whether keys typed now go into text: shortcuts and page keys stand aside then, the direction chord acts.
const textInputTypes = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', ''])

/** A single-line or multi-line text field, or an editable element. */
export function isTextField(element: Element | null): element is HTMLElement {
  if (!element) return false
  if (element instanceof HTMLTextAreaElement) return true
  if (element instanceof HTMLInputElement) return textInputTypes.has(element.type)
  return element instanceof HTMLElement && element.isContentEditable
}
