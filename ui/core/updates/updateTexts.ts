// The texts of self-update: the toasts, the toolbar button and the home screen's version line.
import type { Bilingual } from '../lang'

export const updateTexts = {
  foundTitle: (version: string): Bilingual => ({ en: `A new version is out: ${version}`, he: `יש גרסה חדשה: ${version}` }),
  foundBody: { en: 'Installing takes a few seconds; the app then reopens', he: 'ההתקנה לוקחת כמה שניות, והאפליקציה נפתחת מחדש' },
  updateNow: { en: 'Update now', he: 'עדכון עכשיו' },
  upToDate: { en: "You're up to date", he: 'יש לכם את הגרסה העדכנית' },
  checkFailedTitle: { en: "Couldn't check for updates", he: 'לא ניתן לבדוק עדכונים כרגע' },
  checkFailedBody: { en: 'Check your internet connection and try again', he: 'בדקו את החיבור לאינטרנט ונסו שוב' },
  installFailedTitle: { en: "The update wasn't installed", he: 'העדכון לא הותקן' },
  installFailedBody: { en: 'You can try again from the button at the top', he: 'אפשר לנסות שוב מהכפתור למעלה' },
  installing: { en: 'Installing and restarting…', he: 'מתקין ומפעיל מחדש…' },
  downloading: { en: 'Downloading the update…', he: 'מוריד את העדכון…' },
  downloadingPercent: (percent: number): Bilingual => ({
    en: `Downloading the update… ${percent}%`,
    he: `מוריד את העדכון… ${percent}%`,
  }),
  updateTo: (version: string): Bilingual => ({ en: `Update to ${version}`, he: `עדכון לגרסה ${version}` }),
  retry: { en: 'Retry the update', he: 'לנסות שוב לעדכן' },
  checking: { en: 'Checking for updates…', he: 'בודק אם יש עדכון…' },
  checkForUpdates: { en: 'Check for updates', he: 'בדיקת עדכונים' },
  menuItem: { en: 'Check for Updates…', he: 'בדיקת עדכונים…' },
} as const
