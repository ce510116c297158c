void main()
{
    gl_FragColor = reflection_colour(normalize(normal));
}
