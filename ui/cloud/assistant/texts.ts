// Texts of the AI assistant: its panel, its toolbar button, its toasts and its failure messages.
import type { Bilingual } from '../../core/lang'

export const assistantTexts = {
  button: { en: 'AI', he: 'AI' },
  buttonTip: {
    en: 'AI assistant: questions about the document, and filling in its blanks',
    he: 'עוזר ה-AI: שאלות על המסמך ומילוי הפרטים החסרים',
  },
  title: { en: 'AI assistant', he: 'עוזר ה-AI' },
  close: { en: 'Close', he: 'סגירה' },
  introTitle: { en: 'Ask about this document — or have it filled in', he: 'שאלו על המסמך — או בקשו למלא אותו' },
  introBody: {
    en: "The AI answers from the document's text, and can fill in blanks: dates, names, your organization's and the customer's details. It writes only what it knows for sure, and says what's missing.",
    he: 'ה-AI עונה מתוך הטקסט של המסמך, ויודע למלא מקומות ריקים: תאריכים, שמות, פרטי הארגון והלקוח. הוא כותב רק מה שידוע לו בוודאות, ומה שחסר הוא אומר.',
  },
  introLocked: { en: 'The document is locked, so you can only ask about it.', he: 'המסמך נעול, ולכן אפשר רק לשאול עליו.' },
  notSignable: { en: 'The AI assistant works on PDF files uploaded to Nibora.', he: 'עוזר ה-AI עובד על קובצי PDF שהועלו ל-Nibora.' },
  signIn: { en: 'Sign in to Nibora to use the AI assistant.', he: 'התחברו ל-Nibora כדי להשתמש בעוזר ה-AI.' },
  notCloud: {
    en: 'The AI assistant works on documents from Nibora. Open one of your organization’s documents, or upload this file to Nibora.',
    he: 'עוזר ה-AI עובד על מסמכים מ-Nibora. פתחו מסמך של הארגון, או העלו את הקובץ הזה ל-Nibora.',
  },
  reading: { en: 'Reading the document…', he: 'קורא את המסמך…' },
  undone: { en: 'Fills undone', he: 'המילוי בוטל' },
  undo: { en: 'Undo', he: 'ביטול המילוי' },
  cancel: { en: 'Cancel', he: 'ביטול' },
  retry: { en: 'Retry', he: 'נסו שוב' },
  notKnown: { en: 'Not known to me: ', he: 'לא ידוע לי: ' },
  goToPage: { en: 'Go to the page', he: 'לעמוד' },
  remove: { en: 'Remove', he: 'הסרה' },
  question: { en: 'Question about the document', he: 'שאלה על המסמך' },
  placeholderFill: { en: 'A question, or what to fill in…', he: 'שאלה על המסמך, או מה למלא בו…' },
  placeholderAsk: { en: 'A question about the document…', he: 'שאלה על המסמך…' },
  placeholderNone: { en: 'Not available for this document', he: 'לא זמין למסמך הזה' },
  send: { en: 'Send', he: 'שליחה' },
  quickPrompts: { en: 'Quick questions', he: 'שאלות מהירות' },
  // flows
  loadingVersion: { en: 'Loading the new version…', he: 'טוען את הגרסה החדשה…' },
  filledBody: { en: 'The original file is kept unchanged in Nibora.', he: 'הקובץ המקורי נשמר ב-Nibora ללא שינוי.' },
  fillFailed: { en: "Couldn't apply the fills", he: 'המילוי לא הוחל' },
  restoring: { en: 'Restoring…', he: 'משחזר…' },
  restored: { en: 'The fills were undone — the previous version was restored', he: 'המילוי בוטל — הגרסה הקודמת שוחזרה' },
  undoFailed: { en: "Couldn't undo", he: 'הביטול נכשל' },
  versionNotLoaded: { en: "The new version couldn't be shown", he: 'לא ניתן להציג את הגרסה החדשה' },
} satisfies Record<string, Bilingual>

export const filledToast = (version: number): Bilingual => ({
  en: `Filled in — version ${version} created`,
  he: `המסמך מולא — נוצרה גרסה ${version}`,
})

export const appliedSummary = (count: number, version: number): Bilingual => ({
  en: `${count} blank(s) filled — version ${version}`,
  he: `מולאו ${count} שדות — גרסה ${version}`,
})

export const proposedSummary = (count: number): Bilingual => ({
  en: `${count} blank(s) to fill — check and apply`,
  he: `${count} שדות למילוי — בדקו ואשרו`,
})

export const fillButton = (count: number): Bilingual => ({ en: `Fill in (${count})`, he: `מילוי (${count})` })

export const pageLink = (page: number): Bilingual => ({ en: `p. ${page}`, he: `עמ' ${page}` })

/** Messages for the failures of a question, by the server's code. */
export const askFailureTexts: Record<string, Bilingual> = {
  ai_unavailable: {
    en: 'No AI model is set up for the organization. It can be set up on the Nibora website.',
    he: 'לא הוגדר מודל AI לארגון. אפשר להגדיר אותו באתר של Nibora.',
  },
  ai_budget: { en: 'The organization used up its monthly AI budget.', he: 'הארגון ניצל את תקציב ה-AI החודשי.' },
  no_text: {
    en: 'This PDF has no text layer (scanned). Read it with OCR on the Nibora website first.',
    he: 'למסמך אין שכבת טקסט (מסמך סרוק). קראו אותו קודם עם OCR באתר של Nibora.',
  },
  text_unavailable: { en: "The server can't read text from PDFs.", he: 'השרת לא יכול לקרוא טקסט מקובצי PDF.' },
  ai_failed: { en: "The AI model didn't answer. Try again in a moment.", he: 'מודל ה-AI לא ענה. נסו שוב בעוד רגע.' },
}

/** Why nothing was filled. */
export const notFilledTexts = {
  locked: {
    en: 'The document is locked — sent for signature, signed or decided — so nothing was filled.',
    he: 'המסמך נעול — נשלח לחתימה, נחתם או שהלקוח הכריע בו — ולכן לא מולא.',
  },
  permission: {
    en: "You don't have permission to edit the document, so nothing was filled.",
    he: 'אין לכם הרשאה לערוך את המסמך, ולכן לא מולא.',
  },
  conflict: { en: 'The document changed meanwhile — open it again and try again.', he: 'המסמך השתנה בינתיים — פתחו אותו מחדש ונסו שוב.' },
} satisfies Record<string, Bilingual>

/** The quick prompts: the fill ones only while the document may be filled. */
export const quickPromptTexts: { text: Bilingual; fill: boolean }[] = [
  { text: { en: 'Fill in the blanks', he: 'מלאו את הפרטים החסרים' }, fill: true },
  { text: { en: "Fill in today's date", he: 'מלאו את התאריך של היום' }, fill: true },
  { text: { en: 'Summarize the document', he: 'סכם את המסמך' }, fill: false },
  { text: { en: 'Who are the parties and what are their obligations?', he: 'מי הצדדים ומה ההתחייבויות?' }, fill: false },
  { text: { en: 'Which dates and amounts appear?', he: 'אילו תאריכים וסכומים מופיעים?' }, fill: false },
]
