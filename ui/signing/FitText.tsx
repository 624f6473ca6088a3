// A line of text shown whole in its box: drawn at `size` pixels, or smaller when it would not fit.
import { useLayoutEffect, useRef } from 'react'

const SMALLEST = 8

/** The font size at which a line `width` wide at `size` fits into `room`; never above `size`. */
export function fittedSize(size: number, width: number, room: number): number {
  if (width <= room || width <= 0) return size
  return Math.max(SMALLEST, Math.floor(((size * room) / width) * 10) / 10)
}

export function FitText({ text, size }: { text: string; size: number }) {
  const ref = useRef<HTMLSpanElement>(null)
  useLayoutEffect(() => {
    const line = ref.current!
    const box = line.parentElement!
    const fit = () => {
      line.style.fontSize = `${size}px`
      const style = getComputedStyle(box)
      const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      line.style.fontSize = `${fittedSize(size, line.getBoundingClientRect().width, room)}px`
    }
    fit()
    // The handwriting faces arrive after the first layout, and the box may change its width.
    const observer = new ResizeObserver(fit)
    observer.observe(box)
    document.fonts.addEventListener('loadingdone', fit)
    return () => {
      observer.disconnect()
      document.fonts.removeEventListener('loadingdone', fit)
    }
  }, [text, size])
  return (
    <span ref={ref} dir="auto" className="fit-text">
      {text}
    </span>
  )
}
