// Texts of find in the document.
import type { Bilingual } from '../lang'

export const findTexts = {
  find: { en: 'Find in document', he: 'חיפוש במסמך' },
  field: { en: 'Text to find', he: 'טקסט לחיפוש' },
  previous: { en: 'Previous match', he: 'התוצאה הקודמת' },
  next: { en: 'Next match', he: 'התוצאה הבאה' },
  close: { en: 'Close find', he: 'סגירת החיפוש' },
  noMatches: { en: 'No matches', he: 'אין תוצאות' },
  noText: { en: 'This document has no text to search', he: 'אין במסמך טקסט לחיפוש' },
  searching: { en: 'Searching…', he: 'מחפש…' },
} satisfies Record<string, Bilingual>

/** "3 of 17" / "3 מתוך 17". */
export function matchCount(current: number, total: number): Bilingual {
  return { en: `${current} of ${total}`, he: `${current} מתוך ${total}` }
}
