// A file name shown in text of either direction: isolated as a whole, with a left-to-right ending
// (".pdf", "1.png") kept in its own order after a name in a right-to-left script.
import { splitLtrEnding } from './bidi'

export function BidiName({ text }: { text: string }) {
  const [head, tail] = splitLtrEnding(text)
  return (
    <bdi>
      {head}
      {tail ? <bdi dir="ltr">{tail}</bdi> : null}
    </bdi>
  )
}
