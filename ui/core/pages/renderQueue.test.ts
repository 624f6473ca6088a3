import { expect, it } from 'vitest'
import { RenderQueue } from './renderQueue'

it('runs one render at a time, the most urgent first, and drops renders taken out before their turn', async () => {
  const queue = new RenderQueue()
  const ran: string[] = []
  let release!: () => void
  const first = new Promise<void>((resolve) => (release = resolve))
  const job = (name: string, wait?: Promise<void>) => async () => {
    ran.push(name)
    await wait
  }
  let urgency = 5
  queue.add(() => 0, job('busy', first))
  queue.add(() => 2, job('far'))
  queue.add(() => urgency, job('moved closer'))
  const drop = queue.add(() => 0, job('dropped'))
  queue.add(() => 2, job('far, later'))
  drop()
  urgency = 1 // priorities are read when a slot frees up
  expect(ran).toEqual(['busy'])
  release()
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(ran).toEqual(['busy', 'moved closer', 'far', 'far, later'])
})

it('tells when the first renders are done, and at once after that', async () => {
  const queue = new RenderQueue()
  let done = false
  void queue.afterFirstWork().then(() => (done = true))
  let release!: () => void
  queue.add(() => 0, () => new Promise<void>((resolve) => (release = resolve)))
  queue.add(() => 1, async () => {})
  await Promise.resolve()
  expect(done).toBe(false)
  release()
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(done).toBe(true)
  let again = false
  void queue.afterFirstWork().then(() => (again = true))
  await Promise.resolve()
  expect(again).toBe(true)
})
