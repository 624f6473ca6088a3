// Texts of the placement layer and the text box editor.
import type { Bilingual } from '../../core/lang'

export const placementTexts = {
  remove: { en: 'Remove', he: 'הסרה' },
  removeHint: { en: 'Remove (Delete)', he: 'הסרה (Delete)' },
  typeHere: { en: 'Type here', he: 'הקלידו כאן' },
  drag: { en: 'Drag', he: 'גרירה' },
  smaller: { en: 'Smaller', he: 'הקטנת הגופן' },
  bigger: { en: 'Bigger', he: 'הגדלת הגופן' },
  direction: { en: 'Text direction (Ctrl + right / left Shift)', he: 'כיוון הטקסט (Ctrl + Shift ימני / שמאלי)' },
  width: { en: 'Width', he: 'רוחב' },
} satisfies Record<string, Bilingual>
